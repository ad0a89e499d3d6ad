// SPDX-License-Identifier: Apache-2.0
#pragma once

// The one name of each way to reach a sensor, as urg-info's report, the
// recordings' metadata and the Python module give it: "serial" or "tcp".

#include <urg/LinkInfo.h>

namespace qrk::programs {

const char* transportName(Transport transport);

}  // namespace qrk::programs
