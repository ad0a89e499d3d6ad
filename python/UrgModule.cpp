// SPDX-License-Identifier: Apache-2.0
// The module the package urg is made of: urg/__init__.py takes its names.

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

#include "FailureTypes.h"
#include "GeometryBinding.h"
#include "ScanBinding.h"
#include "SensorBinding.h"

namespace py = pybind11;

#define PYTHON_VERSION_TEXT(major, minor) "Python " #major "." #minor
#define PYTHON_VERSION_OF(major, minor) PYTHON_VERSION_TEXT(major, minor)
#define PYTHON_BUILT_FOR PYTHON_VERSION_OF(PY_MAJOR_VERSION, PY_MINOR_VERSION)

PYBIND11_MODULE(_urg, module) {
    module.doc() = "Scanning laser range finders that speak SCIP 2.0, with NumPy.";
    // A wrong NumPy is an error at import, not at the first scan; one that
    // is missing is said as such, not as pybind11's "initialization failed".
    try {
        py::module_::import("numpy");
    } catch (py::error_already_set& error) {
        const std::string interpreter = py::str(py::module_::import("sys").attr("executable"));
        throw std::runtime_error("urg needs NumPy for the Python it is built for, " PYTHON_BUILT_FOR
                                 " (Debian's: install python3-numpy), and " +
                                 interpreter + " cannot import it: " + error.what());
    }
    // The types are the package's, urg.Sensor rather than urg._urg.Sensor, in
    // help(), in reprs and in the signatures pybind11 writes.
    const py::object ownName = module.attr("__name__");
    module.attr("__name__") = "urg";
    qrk::python::addFailureTypes(module);
    qrk::python::addGeometryClass(module);
    qrk::python::addScanClass(module);
    qrk::python::addSensorClass(module);
    module.attr("__name__") = ownName;
    module.attr("__version__") = TARVIK_VERSION;
}
