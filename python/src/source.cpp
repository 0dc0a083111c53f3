// Reading a source into bytes. A path is opened without blocking and read
// only when it names a regular file: a FIFO or a device never stalls a call.
#include "source.h"

#include <system_error>
#include <utility>

#include "errors.h"
#include "ruvgif.hpp"

namespace py = pybind11;

namespace ruvgif_python {
namespace {

// A regular file's contents; the C++ interface's reader opens without
// blocking and refuses anything but a regular file.
std::vector<std::byte> ReadFile(const std::string &path, const std::string &shown) {
  std::error_code ec;
  std::vector<std::byte> bytes = ruvgif::detail::read_file(path, ec);
  if (ec == std::errc::invalid_argument) {
    FailArgument(shown, "not a regular file; pass an open binary file object to read a pipe or "
                        "device");
  }
  Check(ec, shown);
  return bytes;
}

// The path of a str or os.PathLike as the file system takes it, and as an
// error message shows it; false for any other object.
bool FileSystemPath(const py::handle &object, std::string &path, std::string &shown) {
  if (!PyUnicode_Check(object.ptr()) && !py::hasattr(object, "__fspath__")) return false;
  py::object fspath = py::reinterpret_steal<py::object>(PyOS_FSPath(object.ptr()));
  if (!fspath) throw py::error_already_set();
  py::object encoded = fspath;
  if (PyUnicode_Check(fspath.ptr())) {
    encoded = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(fspath.ptr()));
    if (!encoded) throw py::error_already_set();
  }
  path = encoded.cast<std::string>();
  if (path.find('\0') != std::string::npos) {
    throw py::value_error("a path holds no NUL character");
  }
  // Shown as Python shows it, undecodable bytes escaped.
  py::object text = fspath;
  if (!PyUnicode_Check(fspath.ptr())) {
    text = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefault(path.c_str()));
    if (!text) throw py::error_already_set();
  }
  shown = text.attr("encode")("utf-8", "backslashreplace").cast<std::string>();
  return true;
}

}  // namespace

Source Source::From(const py::handle &source, const char *call) {
  Source s;
  std::string path;
  if (FileSystemPath(source, path, s.context_)) {
    py::gil_scoped_release unlocked;
    s.owned_ = ReadFile(path, s.context_);
    s.bytes_ = s.owned_;
    return s;
  }
  s.context_ = call;
  if (PyObject_CheckBuffer(source.ptr())) {
    s.Borrow(source);
  } else if (py::hasattr(source, "read")) {
    s.Borrow(source.attr("read")());
  } else {
    throw py::type_error(std::string(call) +
                         ": source must be a path, a bytes-like object or a binary file object");
  }
  return s;
}

void Source::Borrow(const py::handle &object) {
  if (PyUnicode_Check(object.ptr()) || !PyObject_CheckBuffer(object.ptr())) {
    throw py::type_error(context_ + ": the file object gave no bytes; open it in binary mode");
  }
  if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  object_ = py::reinterpret_borrow<py::object>(object);
  viewing_ = true;
  bytes_ = {static_cast<const std::byte *>(view_.buf), static_cast<size_t>(view_.len)};
}

Source::Source(Source &&other) noexcept
    : owned_(std::move(other.owned_)),
      object_(std::move(other.object_)),
      view_(other.view_),
      viewing_(std::exchange(other.viewing_, false)),
      bytes_(std::exchange(other.bytes_, {})),
      context_(std::move(other.context_)) {
  // A moved vector keeps its buffer, so the span still points into it.
}

Source::~Source() {
  if (viewing_) PyBuffer_Release(&view_);
}

}  // namespace ruvgif_python
