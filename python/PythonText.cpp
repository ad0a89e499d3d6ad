// SPDX-License-Identifier: Apache-2.0
#include "PythonText.h"

namespace qrk::python {

namespace py = pybind11;

// Decodes with replacement and takes over the new reference; a null result means a pending Python
// error, such as exhausted memory.
py::str textOf(const std::string& bytes) {
    PyObject* text =
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace");
    if (text == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::str>(text);
}

}  // namespace qrk::python
