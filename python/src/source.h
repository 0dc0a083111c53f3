// The bytes of a GIF to decode: a file's contents, a caller's buffer or what
// a file object's read() returned.
#ifndef RUVGIF_PYTHON_SOURCE_H
#define RUVGIF_PYTHON_SOURCE_H

#include <pybind11/pybind11.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace ruvgif_python {

// Holds the bytes for as long as it lives: a file's contents it read, or a
// view of a Python buffer (released with the GIL held, as every Source is
// destroyed). Move-only.
class Source {
 public:
  // A path (str or os.PathLike), a bytes-like object, or a binary file
  // object with read(). Needs the GIL; releases it while reading a file.
  static Source From(const pybind11::handle &source, const char *call);

  Source(Source &&other) noexcept;
  Source &operator=(Source &&other) = delete;
  Source(const Source &) = delete;
  Source &operator=(const Source &) = delete;
  ~Source();

  std::span<const std::byte> bytes() const noexcept { return bytes_; }
  // What an error message names first: the path, or the call.
  const std::string &context() const noexcept { return context_; }

 private:
  Source() = default;
  void Borrow(const pybind11::handle &object);

  std::vector<std::byte> owned_;
  pybind11::object object_;  // the buffer's exporter, kept alive with the view
  Py_buffer view_{};
  bool viewing_ = false;
  std::span<const std::byte> bytes_;
  std::string context_;
};

}  // namespace ruvgif_python

#endif
