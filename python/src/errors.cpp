// Library codes, refused arguments and system errors as Python exceptions.
#include "errors.h"

#include <cerrno>
#include <utility>

namespace py = pybind11;

namespace ruvgif_python {
namespace {

// The exception types live as long as the module; the module owns them.
PyObject *g_error = nullptr;
// Set once by RegisterErrors; Raise and Make use both types and need that call to have run.
PyObject *g_argument_error = nullptr;

constexpr const char *kErrorDoc =
    "A failure reported by the GIF library or by the module.\n\n"
    "A subclass of OSError. ``code`` is the library's return code (an int) and\n"
    "``name`` its name, such as ``\"RUVERR_NOT_GIF\"``.";
constexpr const char *kArgumentErrorDoc =
    "An argument the library or the module refused (also a ValueError).";

// Calls the type with the message alone, then sets code and name as attributes. A code that
// code_name doesn't know gets None as its name. Needs the GIL.
py::object Make(PyObject *type, const std::string &message, QKRC rc) {
  const std::string name(ruvgif::code_name(rc));
  py::object error = py::reinterpret_borrow<py::object>(type)(message);
  error.attr("code") = rc;
  error.attr("name") = name.empty() ? py::object(py::none()) : py::object(py::str(name));
  return error;
}

void Raise(const Failure &failure) {
  const std::error_code &ec = failure.code;
  if (ec.category() != ruvgif::category()) {
    // Codes from another category go through errno, so Python picks the matching OSError subclass:
    // ENOENT becomes FileNotFoundError, with the context as its filename. These exceptions have no
    // library code attribute.
    errno = ec.value();
    py::str filename(failure.context);
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
    return;
  }
  const QKRC rc = static_cast<QKRC>(ec.value());
  std::string message = failure.context.empty() ? std::string() : failure.context + ": ";
  // With a detail the text reads like "ruvgif.encode: index 9 is past the 8 colours of the palette
  // (QKERR_ILLEGAL_PARAMETER)"; without one, the category's own message is used.
  message += failure.detail.empty()
                 ? ec.message()
                 : failure.detail + " (" + std::string(ruvgif::code_name(rc)) + ")";
  PyObject *type = failure.argument ? g_argument_error : g_error;
  // PyErr_SetObject takes its own reference, so the temporary may go at the end of the statement.
  PyErr_SetObject(type, Make(type, message, rc).ptr());
}

}  // namespace

// Throws a plain C++ value and touches no Python object, so it can be called with the GIL
// released, as can the three functions below.
void Fail(QKRC rc, std::string context, std::string detail) {
  throw Failure{ruvgif::make_error_code(rc), std::move(context), std::move(detail), false};
}

void FailArgument(std::string context, std::string detail) {
  // The final true selects ArgumentError in Raise; the code alone does not, so Fail with the same
  // code gives a plain Error.
  throw Failure{ruvgif::make_error_code(QKERR_ILLEGAL_PARAMETER), std::move(context),
                std::move(detail), true};
}

void FailSystem(int error, std::string context) {
  throw Failure{{error, std::system_category()}, std::move(context), {}, false};
}

void Check(const std::error_code &ec, const std::string &context) {
  // Does nothing on success, so callers can put it after each library call and reuse one
  // error_code.
  if (ec) throw Failure{ec, context, {}, false};
}

void RegisterErrors(py::module_ &module) {
  g_error = PyErr_NewExceptionWithDoc("ruvgif.Error", kErrorDoc, PyExc_OSError, nullptr);
  if (g_error == nullptr) throw py::error_already_set();
  // Error has to exist first, as it is a base here. Through the two bases, scripts can catch an
  // ArgumentError as Error, OSError or ValueError.
  py::tuple bases = py::make_tuple(py::handle(g_error), py::handle(PyExc_ValueError));
  g_argument_error =
      PyErr_NewExceptionWithDoc("ruvgif.ArgumentError", kArgumentErrorDoc, bases.ptr(), nullptr);
  if (g_argument_error == nullptr) throw py::error_already_set();
  module.add_object("Error", py::handle(g_error));
  module.add_object("ArgumentError", py::handle(g_argument_error));
  module.def(
      "argument_error",
      [](const std::string &message) {
        // Returns the exception object without raising it; the Python caller does that.
        return Make(g_argument_error, message, QKERR_ILLEGAL_PARAMETER);
      },
      "An ArgumentError with its code, for the package's own checks.", py::arg("message"));
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      // Only Failure is caught. Other exceptions leave the lambda, and pybind11 passes them to the
      // next translator.
      if (thrown) std::rethrow_exception(thrown);
    } catch (const Failure &failure) {
      Raise(failure);
    }
  });
}

}  // namespace ruvgif_python
