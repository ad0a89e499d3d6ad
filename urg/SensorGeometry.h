#pragma once

// What a sensor's PP reply says about it: the range bounds, the steps of its
// field and its motor speed, checked, and the angle of each reading.

#include <map>
#include <string>

#include "Result.h"
#include "SensorParameters.h"

namespace qrk {

// The PP fields (stepCount() and scanPeriod() among them, from the codec),
// and what the library derives from them.
struct SensorGeometry : scip::SensorParameters {
    // Angle of reading `index` (0 = firstStep) in radians: 0 straight ahead,
    // counter-clockwise positive seen from above.
    double index2rad(int index) const;
};

// The geometry in the fields of a PP reply ("DMIN" -> "20", ...), or
// Failure::BadParameters with a detail that names the first field missing or
// out of its range ("AFRT missing", "ARES is \"0\"").
Result<SensorGeometry> geometryFromFields(const std::map<std::string, std::string>& fields);

}  // namespace qrk
