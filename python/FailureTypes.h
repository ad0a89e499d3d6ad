// SPDX-License-Identifier: Apache-2.0
#pragma once

// urg.Failure, the causes of qrk::Failure as a Python enum, and
// urg.SensorError, the exception that carries one with the library's text.

#include <pybind11/pybind11.h>

#include <string>

#include <urg/Failure.h>

namespace qrk::python {

// Adds Failure and SensorError to `module`; once, at import.
void addFailureTypes(pybind11::module_& module);

// Raises urg.SensorError(text, cause) in Python: sets the error and throws
// pybind11::error_already_set for pybind11 to pass on. `cause` is never None.
[[noreturn]] void raiseSensorError(Failure cause, const std::string& text);

}  // namespace qrk::python
