// SPDX-License-Identifier: Apache-2.0
#pragma once

// urg.Geometry: a sensor's geometry for Python, with the angle of every
// reading as a NumPy array.

#include <pybind11/pybind11.h>

namespace qrk::python {

void addGeometryClass(pybind11::module_& module);

}  // namespace qrk::python
