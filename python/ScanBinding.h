// SPDX-License-Identifier: Apache-2.0
#pragma once

// urg.Scan: one scan of the stream for Python. The readings stay in the
// library's vector and ranges_mm is a NumPy view of it, so handing a scan to
// Python copies no reading.

#include <pybind11/pybind11.h>

#include <memory>

#include <urg/Scan.h>

#include "ScanGeometry.h"

namespace qrk::python {

struct PythonScan {
    Scan scan;
    std::shared_ptr<const ScanGeometry> geometry;  // the sensor's, at open
};

void addScanClass(pybind11::module_& module);

}  // namespace qrk::python
