// SPDX-License-Identifier: Apache-2.0
#include "SensorModel.h"

#include <cstdio>

#include "ScipCodec.h"

namespace qrk::sim {

namespace {

// Identity of the simulated units: made up, and the same on every run.
constexpr const char* VENDOR = "Example Sensors Inc.";
constexpr const char* FIRMWARE = "1.0.0(01/Jan./2024)";
constexpr const char* PROTOCOL = "SCIP 2.0";
constexpr const char* PROTOCOL_WITH_ECHOES = "SCIP 2.2";
constexpr const char* HEALTHY = "Sensor works well.";

// The one rate that supportsBitRate() also checks against the model; the codec's list alone
// decides the others.
constexpr long RATE_NOT_ON_EVERY_MODEL_BPS = 38400;

// Appends to `lines`, so the order of the calls is the order of the lines in the reply. The LF is
// added after fieldLine() has made the sum, so the sum does not cover it.
void addField(std::string& lines, std::string_view name, std::string_view value) {
    lines += scip::fieldLine(name, value);
    lines += scip::LF;
}

}  // namespace

bool SensorModel::supportsBitRate(long bitRateBps) const {
    return scip::isBitRate(bitRateBps) &&
           (bitRateBps != RATE_NOT_ON_EVERY_MODEL_BPS || has38400Bps);
}

bool SensorModel::serves(scip::StepValues values) const {
    // Echoes are tested first, so values that carry them depend on hasEchoes alone, whatever
    // hasIntensity says: the C270 refuses them although it serves intensity. Values with neither
    // are served on every model.
    return scip::carriesEchoes(values) ? hasEchoes
                                       : !scip::carriesIntensity(values) || hasIntensity;
}

// The table is built on the first call and lives until the program ends, so references into it
// stay valid. The entries are filled by position: a field added to SensorModel must get its value
// at the same place here, and two of the neighbouring bools swapped would still compile.
const std::vector<SensorModel>& sensorModels() {
    // The classes --model names. Fields in the order SensorModel declares them:
    // {DMIN, DMAX, ARES, AMIN, AMAX, AFRT, SCAN}, class, MODL, last measurement
    // step, serial number, answers CR, takes SS038400, answers GE/ME, answers
    // HD/HE/ND/NE, VV's protocol.
    static const std::vector<SensorModel> MODELS = {
        {{20, 5600, 1024, 44, 725, 384, 600},
         "A240",
         "SIM-URG",
         768,
         "S0000001",
         true,
         false,
         false,
         false,
         PROTOCOL},
        {{23, 30000, 1440, 0, 1080, 540, 2400},
         "C270",
         "SIM-URG-30",
         1080,
         "S0000030",
         false,
         true,
         true,
         false,
         PROTOCOL},
        {{23, 30000, 2880, 0, 2160, 1080, 2400},
         "C270F",
         "SIM-URG-30F",
         2160,
         "S0000031",
         false,
         true,
         true,
         false,
         PROTOCOL},
        // The outdoor Ethernet class: every echo of each step.
        {{23, 30000, 1440, 0, 1080, 540, 2400},
         "C270E",
         "SIM-URG-30E",
         1080,
         "S0000032",
         false,
         true,
         true,
         true,
         PROTOCOL_WITH_ECHOES},
    };
    return MODELS;
}

// The match is exact, case included: "a240" finds nothing. The caller gets a copy, so changing it
// leaves the table as it was.
std::optional<SensorModel> sensorModelNamed(std::string_view className) {
    for (const SensorModel& model : sensorModels()) {
        if (model.className == className) {
            return model;
        }
    }
    return std::nullopt;
}

std::vector<std::string> modelClasses() {
    std::vector<std::string> classes;
    for (const SensorModel& model : sensorModels()) {
        classes.push_back(model.className);
    }
    return classes;
}

// Keeps the table's order; 38400 gives C270, C270F and C270E. A rate outside the codec's list
// gives an empty vector.
std::vector<std::string> modelClassesWithBitRate(long bitRateBps) {
    std::vector<std::string> classes;
    for (const SensorModel& model : sensorModels()) {
        if (model.supportsBitRate(bitRateBps)) {
            classes.push_back(model.className);
        }
    }
    return classes;
}

// AMAX is lastStep, not lastMeasurementStep: the A240 reports 725 although requests may reach step
// 768.
std::string parameterLines(const SensorModel& model) {
    std::string lines;
    addField(lines, scip::MODEL_FIELD, model.modelName);
    addField(lines, scip::MIN_DISTANCE_FIELD, std::to_string(model.minDistanceMm));
    addField(lines, scip::MAX_DISTANCE_FIELD, std::to_string(model.maxDistanceMm));
    addField(lines, scip::STEPS_PER_TURN_FIELD, std::to_string(model.stepsPerTurn));
    addField(lines, scip::FIRST_STEP_FIELD, std::to_string(model.firstStep));
    addField(lines, scip::LAST_STEP_FIELD, std::to_string(model.lastStep));
    addField(lines, scip::FRONT_STEP_FIELD, std::to_string(model.frontStep));
    addField(lines, scip::MOTOR_SPEED_FIELD, std::to_string(model.motorRpm));
    return lines;
}

std::string versionLines(const SensorModel& model) {
    std::string lines;
    addField(lines, "VEND", VENDOR);
    addField(lines, "PROD", model.modelName);
    addField(lines, "FIRM", FIRMWARE);
    addField(lines, "PROT", model.protocol);
    addField(lines, "SERI", model.serialNumber);
    return lines;
}

std::string statusLines(const SensorModel& model, const SensorStatus& status) {
    // Level 0 shows the model's own speed, "Initial(600[rpm])" on the A240; any other level shows
    // just its number, as in "Level 5".
    std::string speed = status.motorSpeedLevel == 0
                            ? "Initial(" + std::to_string(model.motorRpm) + "[rpm])"
                            : "Level " + std::to_string(status.motorSpeedLevel);
    // A 24-bit clock takes six hex digits and the closing null, so 16 bytes are ample. Shorter
    // values are padded with zeros: 4660 ms is sent as 001234.
    char time[16];
    std::snprintf(time, sizeof time, "%06lX", status.wireClockMs);
    std::string lines;
    addField(lines, scip::MODEL_FIELD, model.modelName);
    addField(lines, "LASR", status.laserOn ? "ON" : "OFF");
    addField(lines, "SCSP", speed);
    // Chosen by the same flag as LASR, so the two lines always agree.
    addField(lines, "MESM", status.laserOn ? "Measuring by Normal Mode" : "IDLE");
    addField(lines, "SBPS", std::to_string(status.bitRate) + "[bps]");
    addField(lines, "TIME", time);
    addField(lines, "STAT", HEALTHY);
    return lines;
}

}  // namespace qrk::sim
