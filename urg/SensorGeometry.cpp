/*
 * Turns the text fields of a PP reply into range-checked numbers and reading indexes into angles.
 * One reader takes the fields in order and keeps the first problem; later bounds come from values
 * already read, so the order matters.
 */
#include "SensorGeometry.h"

#include <cmath>
#include <optional>

#include "ScipCodec.h"

namespace qrk {

namespace {

constexpr double TWO_PI = 2.0 * M_PI;
constexpr long MAX_DISTANCE_MM = scip::largestValue(scip::RANGE_CHARS);
// Well beyond any motor of this kind of sensor; guards the scan period.
constexpr long MAX_MOTOR_RPM = 60000;

struct FieldReader {
    const std::map<std::string, std::string>& fields;
    std::string problem;

    long read(const char* name, long lowest, long highest) {
        // Once a field has failed, bounds computed from the 0 returned for it mean nothing, so
        // later fields are not checked and the first problem stands.
        if (!problem.empty()) {
            return 0;
        }
        auto found = fields.find(name);
        if (found == fields.end()) {
            problem = std::string(name) + " missing";
            return 0;
        }
        std::optional<long> value = scip::decimalValue(found->second);
        if (!value || *value < lowest || *value > highest) {
            problem = std::string(name) + " is \"" + found->second + "\"";
            return 0;
        }
        return *value;
    }
};

}  // namespace

double SensorGeometry::index2rad(int index) const {
    // With 1024 steps per turn, firstStep 44 and frontStep 384, index 340 gives 0 and index 0
    // gives -340/1024 of a turn, about -2.09 rad.
    return static_cast<double>(firstStep + index - frontStep) * TWO_PI / stepsPerTurn;
}

Result<SensorGeometry> geometryFromFields(const std::map<std::string, std::string>& fields) {
    FieldReader reader{fields, {}};
    SensorGeometry geometry;
    // Stops one short of the largest distance so that DMAX, which must be greater, still has a
    // value left.
    geometry.minDistanceMm = reader.read("DMIN", 0, MAX_DISTANCE_MM - 1);
    geometry.maxDistanceMm = reader.read("DMAX", geometry.minDistanceMm + 1, MAX_DISTANCE_MM);
    geometry.stepsPerTurn = static_cast<int>(reader.read("ARES", 1, scip::MAX_STEP + 1));
    geometry.firstStep = static_cast<int>(reader.read("AMIN", 0, geometry.stepsPerTurn - 1));
    geometry.lastStep =
        static_cast<int>(reader.read("AMAX", geometry.firstStep, geometry.stepsPerTurn - 1));
    geometry.frontStep = static_cast<int>(reader.read("AFRT", 0, geometry.stepsPerTurn - 1));
    geometry.motorRpm = static_cast<int>(reader.read("SCAN", 1, MAX_MOTOR_RPM));
    if (!reader.problem.empty()) {
        return failed(Failure::BadParameters, reader.problem);
    }
    return geometry;
}

}  // namespace qrk
