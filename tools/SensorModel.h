// SPDX-License-Identifier: Apache-2.0
#pragma once

// The sensor classes the simulator can play: the fields PP reports (with the
// scan period they give), and the identity and status texts of VV and II.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ScanCommand.h"
#include "SensorParameters.h"

namespace qrk::sim {

// The PP fields (DMIN, DMAX, ARES, AMIN, AMAX, AFRT, SCAN), scanPeriod() and
// stepAngleRad() come from the codec's SensorParameters; the RS-232 rates SS
// names (a model may lack 38400) from its BIT_RATES_BPS.
struct SensorModel : scip::SensorParameters {
    std::string className;        // as --model names it: "A240", "C270", "C270F", "C270E"
    std::string modelName;        // MODL
    int lastMeasurementStep = 0;  // the last step the unit measures; requests may reach it
    std::string serialNumber;
    bool hasMotorSpeedControl = false;  // answers CR
    bool has38400Bps = false;           // SS038400 is a valid rate
    bool hasIntensity = false;          // answers GE and ME
    bool hasEchoes = false;             // answers HD, HE, ND and NE
    std::string protocol;               // VV's PROT
    // Whether the unit serves scan commands whose steps carry `values`.
    bool serves(scip::StepValues values) const;

    // Whether SS may set `bitRateBps` on this model: one of the codec's
    // BIT_RATES_BPS, and 38400 only where has38400Bps.
    bool supportsBitRate(long bitRateBps) const;
};

// Every model the simulator plays, in the order --help lists them.
const std::vector<SensorModel>& sensorModels();

// The model of a class name ("A240", "C270", "C270F"); nothing for any other name.
std::optional<SensorModel> sensorModelNamed(std::string_view className);

// The class names of sensorModels(); of those on which SS may set `bitRateBps`.
std::vector<std::string> modelClasses();
std::vector<std::string> modelClassesWithBitRate(long bitRateBps);

// PP body: the eight field lines, each with its sum and a LF.
std::string parameterLines(const SensorModel& model);

// VV body: the five field lines, each with its sum and a LF.
std::string versionLines(const SensorModel& model);

// What II reports about the sensor at the moment it is asked.
struct SensorStatus {
    bool laserOn = false;
    long bitRate = 0;         // RS-232 bit rate in bit/s
    int motorSpeedLevel = 0;  // 0: the initial speed, else the CR level
    long wireClockMs = 0;     // the 24-bit sensor clock as sent, 0 to TIMESTAMP_MODULO_MS - 1
};

// II body: the seven field lines, each with its sum and a LF.
std::string statusLines(const SensorModel& model, const SensorStatus& status);

}  // namespace qrk::sim
