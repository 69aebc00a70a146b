// tarsa.Error: the library's tarsa::error with its code, name, meaning and
// operation as attributes.
#include <string>

#include "bindings.h"

namespace tarsa_py {

namespace {

// Makes the Python exception type and turns each tarsa::error that leaves a bound function into an
// instance of it. BindErrors() must run before such an error is translated, because Raise() calls
// the type stored here; the module does this before its other bindings.
PyObject* g_errorType = nullptr;  // owned by the module for the life of the process

void Raise(tarsa::error const& e)
{
    // The call returns a new reference, which the object takes over. Null means that Python has
    // already set an error, and that one is passed on.
    py::object instance = py::reinterpret_steal<py::object>(PyObject_CallFunction(g_errorType, "s", e.what()));
    if (!instance) {
        throw py::error_already_set();
    }
    instance.attr("code") = e.code();
    instance.attr("name") = e.name();
    instance.attr("meaning") = e.meaning();
    instance.attr("operation") = e.operation();
    // Python takes its own reference, so the local one may go at the end of the scope.
    PyErr_SetObject(g_errorType, instance.ptr());
}

}  // namespace

void BindErrors(py::module_& m)
{
    g_errorType = PyErr_NewExceptionWithDoc(
        "tarsa.Error",
        "A failed operation of the library or the device.\n\n"
        "Attributes:\n"
        "    code (int): the status code (negative).\n"
        "    name (str): the status's short name, e.g. 'time-out'.\n"
        "    meaning (str): what the status means.\n"
        "    operation (str): the operation that failed, e.g. 'device::open'.\n",
        PyExc_RuntimeError, nullptr);
    if (g_errorType == nullptr) {
        throw py::error_already_set();
    }
    // The attribute takes a reference of its own; g_errorType keeps the one it got at creation.
    m.attr("Error") = py::handle(g_errorType);
    // Only tarsa::error is caught. Any other exception leaves the lambda again, and pybind11
    // offers it to the next translator.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) {
                std::rethrow_exception(p);
            }
        } catch (tarsa::error const& e) {
            Raise(e);
        }
    });
    m.def(
        "status_name", [](int status) { return tarsa::status_name(status); }, py::arg("status"),
        "The short name of a status code.");
    m.def(
        "status_meaning", [](int status) { return tarsa::status_meaning(status); }, py::arg("status"),
        "What a status code means.");
}

// Gives other files of the module one way to turn a status into tarsa.Error.
void Check(int status, char const* operation)
{
    tarsa::check(status, operation);
}

}  // namespace tarsa_py
