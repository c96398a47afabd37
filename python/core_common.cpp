// The package's exceptions and how the libraries' failures become them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core_common.h"

namespace blockminer_py {

// Each pointer stays null until RegisterErrors sets it, so a reader needs a fallback to the
// built-in type, as KindOf and RequireReadable have.
Errors& PackageErrors() {
  static Errors errors;  // filled once, at import, under the interpreter lock
  return errors;
}

// Types are compared by identity: MemoryError, or a subclass such as FileNotFoundError, comes back
// unchanged.
PyObject* KindOf(PyObject* type) {
  const Errors& e = PackageErrors();
  if (type == PyExc_ValueError && e.data != nullptr) return e.data;
  if (type == PyExc_OSError && e.file != nullptr) return e.file;
  return type;
}

[[noreturn]] void Raise(PyObject* type, const std::string& message) {
  PyErr_SetString(KindOf(type), message.c_str());
  throw py::error_already_set();
}

namespace {

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// The kind is chosen from the message's wording, so a library message reworded away from these
// phrases turns into a ValueError. The pending exception is tested first because Raise would
// replace it. For example, "a.bin: cannot open" becomes FileError.
[[noreturn]] void RaiseFailure(const std::string& message) {
  if (PyErr_Occurred() != nullptr) throw py::error_already_set();
  if (Contains(message, "cannot allocate")) Raise(PyExc_MemoryError, message);
  for (const char* fault :
       {": cannot open", ": cannot create", ": cannot write", ": cannot read",
        ": cannot rename", ": cannot lock", ": cannot flush", ": cannot remove",
        ": cannot list", "cannot be read again", ": shrank while read"})
    if (Contains(message, fault)) Raise(PyExc_OSError, message);
  Raise(PyExc_ValueError, message);
}

void RequireReadable(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const Errors& e = PackageErrors();
    // Python picks FileNotFoundError from ENOENT by itself only when the type is exactly OSError,
    // so for the package's own kinds the choice is made here, while errno still holds open's
    // failure.
    PyObject* type = errno == ENOENT && e.notFound != nullptr ? e.notFound
                                                              : KindOf(PyExc_OSError);
    PyErr_SetFromErrnoWithFilename(type, path.c_str());
    throw py::error_already_set();
  }
  // The descriptor was only a probe; callers open the path again themselves.
  close(fd);
}

void RegisterErrors(py::module_& m) {
  Errors& errors = PackageErrors();
  // A kind of exception with its bases (none: Exception).
  auto make = [&m](const char* name, PyObject* base1, PyObject* base2,
                   const char* doc) {
    py::object bases =
        base1 == nullptr ? py::object(py::none())
                         : py::make_tuple(py::handle(base1), py::handle(base2));
    PyObject* type = PyErr_NewExceptionWithDoc(
        (std::string("blockminer.") + name).c_str(), doc,
        base1 == nullptr ? nullptr : bases.ptr(), nullptr);
    if (type == nullptr) throw py::error_already_set();
    // The module takes its own reference; the one from creation is kept for the pointer in Errors.
    m.add_object(name, py::handle(type));
    return type;
  };
  // The order matters: data and file need error as a base, and notFound needs file.
  errors.error = make("Error", nullptr, nullptr,
                      "Base of the exceptions blockminer raises for its own "
                      "reasons.");
  errors.data = make("DataError", errors.error, PyExc_ValueError,
                     "Bad arguments or bad data (also a ValueError).");
  errors.file = make("FileError", errors.error, PyExc_OSError,
                     "A file that cannot be read or written (also an OSError).");
  errors.notFound =
      make("FileNotFound", errors.file, PyExc_FileNotFoundError,
           "A file that is not there (also a FileNotFoundError).");
}

}  // namespace blockminer_py
