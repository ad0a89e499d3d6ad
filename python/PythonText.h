// SPDX-License-Identifier: Apache-2.0
#pragma once

// Text from the sensor and the library as Python strings. A sensor's fields
// and a failure's detail are bytes as received: any that are not UTF-8 (line
// noise, a quirky firmware) come out as U+FFFD instead of failing the call.

#include <pybind11/pybind11.h>

#include <string>

namespace qrk::python {

pybind11::str textOf(const std::string& bytes);

}  // namespace qrk::python
