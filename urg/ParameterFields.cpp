// SPDX-License-Identifier: Apache-2.0
#include "ParameterFields.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "ScipCodec.h"
#include "SensorParameters.h"

namespace qrk {

namespace {

// Turns the text fields of a sensor's parameter reply into a Geometry, checking each value against
// its bounds. One FieldReader carries the first problem through the reads, so they run in a
// straight line and success is decided once, at the end. The order of reads matters, because some
// bounds are built from fields read before them. After a problem the later reads return 0 and
// leave its text alone, so bounds built from those zeros never show in a message.
constexpr long MAX_DISTANCE_MM = scip::LARGEST_RANGE_MM;
// The motor speeds a sensor can have, as the simulator bounds a recording's.
using scip::FASTEST_MOTOR_RPM;
using scip::SLOWEST_MOTOR_RPM;

// A bound of a field and, for the text, why a value beyond it is wrong:
// "not 1 to 10000", "below AMIN 44".
struct Bound {
    // Inclusive: read() refuses only values strictly beyond it.
    long value;
    std::string reason;
};

// False for empty text, so a lone "-" does not pass as a negative number in read(). The cast is
// needed because isdigit is undefined for negative char values.
bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

struct FieldReader {
    // A reference, so the map must outlive the reader.
    const std::map<std::string, std::string>& fields;
    std::string problem;

    long read(const char* name, const Bound& lowest, const Bound& highest) {
        if (!problem.empty()) {
            return 0;
        }
        auto found = fields.find(name);
        if (found == fields.end()) {
            problem = std::string(name) + " missing";
            return 0;
        }
        const std::string& text = found->second;
        std::optional<long> value = scip::decimalValue(text);
        const char* reason = nullptr;
        // Empty text is no error here: text[0] is then the terminating null, and the value ends up
        // as "not a plain number". For a first step, "-5" gives "negative".
        if (!value && text[0] == '-' && allDigits(text.substr(1))) {
            reason = lowest.reason.c_str();
        } else if (!value) {
            // Digits too many for a value are beyond any upper bound.
            reason = allDigits(text) ? highest.reason.c_str() : "not a plain number";
        } else if (*value < lowest.value) {
            reason = lowest.reason.c_str();
        } else if (*value > highest.value) {
            reason = highest.reason.c_str();
        }
        if (reason != nullptr) {
            problem = std::string(name) + " is \"" + text + "\", " + reason;
            return 0;
        }
        return *value;
    }
};

// Both bounds fixed: one reason names the range, and `why` (" rpm, ...") it is that.
std::pair<Bound, Bound> range(long lowest, long highest, const std::string& why = {}) {
    const std::string reason =
        "not " + std::to_string(lowest) + " to " + std::to_string(highest) + why;
    return {{lowest, reason}, {highest, reason}};
}

// A bound set by a field read before: "below AMIN 44".
Bound byField(long value, const char* relation, const char* field, long fieldValue) {
    return {value, std::string(relation) + " " + field + " " + std::to_string(fieldValue)};
}

}  // namespace

Result<Geometry> geometryFromFields(const std::map<std::string, std::string>& fields) {
    FieldReader reader{fields, {}};
    Geometry geometry;
    // One less than the largest distance, so that a maximum above this minimum can still exist.
    const auto [lowestMin, highestMin] = range(0, MAX_DISTANCE_MM - 1);
    geometry.minDistanceMm = reader.read(scip::MIN_DISTANCE_FIELD, lowestMin, highestMin);
    geometry.maxDistanceMm =
        reader.read(scip::MAX_DISTANCE_FIELD,
                    byField(geometry.minDistanceMm + 1, "not above", scip::MIN_DISTANCE_FIELD,
                            geometry.minDistanceMm),
                    {MAX_DISTANCE_MM, "above " + std::to_string(MAX_DISTANCE_MM) +
                                          ", the largest range a scan can carry"});
    const auto [lowestSteps, highestSteps] = range(1, scip::MAX_STEP + 1);
    geometry.stepsPerTurn =
        static_cast<int>(reader.read(scip::STEPS_PER_TURN_FIELD, lowestSteps, highestSteps));
    // Steps count from 0: with 1440 steps a turn, 1439 is the highest accepted and 1440 is refused
    // as not below 1440.
    const Bound withinTurn = byField(geometry.stepsPerTurn - 1, "not below",
                                     scip::STEPS_PER_TURN_FIELD, geometry.stepsPerTurn);
    const Bound notNegative{0, "negative"};
    geometry.firstStep =
        static_cast<int>(reader.read(scip::FIRST_STEP_FIELD, notNegative, withinTurn));
    // May equal the first step, which leaves a range of a single step.
    geometry.lastStep = static_cast<int>(reader.read(
        scip::LAST_STEP_FIELD,
        byField(geometry.firstStep, "below", scip::FIRST_STEP_FIELD, geometry.firstStep),
        withinTurn));
    geometry.frontStep =
        static_cast<int>(reader.read(scip::FRONT_STEP_FIELD, notNegative, withinTurn));
    const auto [slowestMotor, fastestMotor] =
        range(SLOWEST_MOTOR_RPM, FASTEST_MOTOR_RPM, " rpm, the speeds a scanner's motor turns at");
    geometry.motorRpm =
        static_cast<int>(reader.read(scip::MOTOR_SPEED_FIELD, slowestMotor, fastestMotor));
    // The one check for all the reads above. A geometry holding zeros from skipped reads is
    // dropped here.
    if (!reader.problem.empty()) {
        return failed(Failure::BadParameters, reader.problem);
    }
    return geometry;
}

}  // namespace qrk
