// Failures of the module and the Python exceptions they become.
#ifndef RUVGIF_PYTHON_ERRORS_H
#define RUVGIF_PYTHON_ERRORS_H

#include <pybind11/pybind11.h>

#include <string>
#include <system_error>

#include "ruvgif.hpp"

namespace ruvgif_python {

// Thrown where a call fails, with or without the GIL; the translator raises
// it once the GIL is held again: ruvgif.Error for a library code,
// ruvgif.ArgumentError when the caller's argument was refused, the OSError
// of the errno for a system failure.
struct Failure {
  std::error_code code;
  std::string context;  // the file or the call, the first part of the message
  std::string detail;   // said instead of the code's own text, when set
  bool argument = false;
};

[[noreturn]] void Fail(QKRC rc, std::string context, std::string detail = {});
[[noreturn]] void FailArgument(std::string context, std::string detail);
[[noreturn]] void FailSystem(int error, std::string context);
// Throws the failure an error-code overload of the C++ interface reported.
void Check(const std::error_code &ec, const std::string &context);

// Creates ruvgif.Error and ruvgif.ArgumentError in the module and installs
// the translator.
void RegisterErrors(pybind11::module_ &module);

}  // namespace ruvgif_python

#endif
