// SPDX-License-Identifier: Apache-2.0
#pragma once

// Reading a sensor's geometry from its PP reply, checked.

#include <map>
#include <string>

#include <urg/Geometry.h>
#include "Result.h"

namespace qrk {

// The geometry in the fields of a PP reply ("DMIN" -> "20", ...), or
// Failure::BadParameters with a detail that names the first field missing or
// out of its range, and the bound it is beyond ("AFRT missing", "ARES is
// \"0\", not 1 to 10000", "AMAX is \"43\", below AMIN 44").
Result<Geometry> geometryFromFields(const std::map<std::string, std::string>& fields);

}  // namespace qrk
