// Reading a source into bytes. A path is opened without blocking and read
// only when it names a regular file: a FIFO or a device never stalls a call.
#include "source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "errors.h"

namespace py = pybind11;

namespace ruvgif_python {
namespace {

// Closes a descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

constexpr size_t kReadGrowth = size_t{1} << 16;

// Reads a regular file to its end; the size it had when opened is the first
// guess, a file that grows meanwhile is read on.
std::vector<std::byte> ReadFile(const std::string &path, const std::string &shown) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) FailSystem(errno, shown);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) FailSystem(errno, shown);
  if (S_ISDIR(st.st_mode)) FailSystem(EISDIR, shown);
  if (!S_ISREG(st.st_mode)) {
    FailArgument(shown, "not a regular file; pass an open binary file object to read a pipe or "
                        "device");
  }
  std::vector<std::byte> bytes(static_cast<size_t>(st.st_size) + 1);
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() + kReadGrowth);
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailSystem(errno, shown);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace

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
