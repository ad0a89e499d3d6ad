// SPDX-License-Identifier: Apache-2.0
#pragma once

// urg.Sensor, a sensor opened from Python, and the iterator of its scans.

#include <pybind11/pybind11.h>

namespace qrk::python {

void addSensorClass(pybind11::module_& module);

}  // namespace qrk::python
