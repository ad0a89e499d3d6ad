#include "ParameterFields.h"

#include <optional>

#include "ScipCodec.h"
#include "SensorParameters.h"

namespace qrk {

namespace {

constexpr long MAX_DISTANCE_MM = scip::LARGEST_RANGE_MM;
// Well beyond any motor of this kind of sensor; guards the scan period.
constexpr long MAX_MOTOR_RPM = 60000;

struct FieldReader {
    const std::map<std::string, std::string>& fields;
    std::string problem;

    long read(const char* name, long lowest, long highest) {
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

Result<Geometry> geometryFromFields(const std::map<std::string, std::string>& fields) {
    FieldReader reader{fields, {}};
    Geometry geometry;
    geometry.minDistanceMm = reader.read(scip::MIN_DISTANCE_FIELD, 0, MAX_DISTANCE_MM - 1);
    geometry.maxDistanceMm =
        reader.read(scip::MAX_DISTANCE_FIELD, geometry.minDistanceMm + 1, MAX_DISTANCE_MM);
    geometry.stepsPerTurn =
        static_cast<int>(reader.read(scip::STEPS_PER_TURN_FIELD, 1, scip::MAX_STEP + 1));
    geometry.firstStep =
        static_cast<int>(reader.read(scip::FIRST_STEP_FIELD, 0, geometry.stepsPerTurn - 1));
    geometry.lastStep = static_cast<int>(
        reader.read(scip::LAST_STEP_FIELD, geometry.firstStep, geometry.stepsPerTurn - 1));
    geometry.frontStep =
        static_cast<int>(reader.read(scip::FRONT_STEP_FIELD, 0, geometry.stepsPerTurn - 1));
    geometry.motorRpm = static_cast<int>(reader.read(scip::MOTOR_SPEED_FIELD, 1, MAX_MOTOR_RPM));
    if (!reader.problem.empty()) {
        return failed(Failure::BadParameters, reader.problem);
    }
    return geometry;
}

}  // namespace qrk
