// SPDX-License-Identifier: Apache-2.0
// The module the package urg is made of: urg/__init__.py takes its names.

#include <pybind11/pybind11.h>

#include "FailureTypes.h"
#include "GeometryBinding.h"
#include "ScanBinding.h"
#include "SensorBinding.h"

namespace py = pybind11;

PYBIND11_MODULE(_urg, module) {
    module.doc() = "Scanning laser range finders that speak SCIP 2.0, with NumPy.";
    // A wrong NumPy is an error at import, not at the first scan.
    py::module_::import("numpy");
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
