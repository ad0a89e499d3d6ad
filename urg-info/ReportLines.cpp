// SPDX-License-Identifier: Apache-2.0
#include "ReportLines.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>

#include "TransportName.h"

namespace qrk::info {

namespace {

// The field called `name` in `fields`, or null when the sensor sent none.
const SensorField* findField(const std::vector<SensorField>& fields, const std::string& name) {
    // The first field of that name is found. The pointer leads into `fields`, so it holds only
    // while that vector is left unchanged.
    for (const SensorField& field : fields) {
        if (field.name == name) {
            return &field;
        }
    }
    return nullptr;
}

// A field shown as the sensor sent it, under a name of ours.
struct Shown {
    const char* name;
    const char* field;
};

// The order in these tables is the order of the lines.
const Shown VERSION_SHOWN[] = {
    {"Vendor", "VEND"},   {"Product", "PROD"},       {"Firmware", "FIRM"},
    {"Protocol", "PROT"}, {"Serial number", "SERI"},
};
const Shown STATUS_SHOWN[] = {
    {"Laser", "LASR"},           {"Motor speed", "SCSP"}, {"Measurement mode", "MESM"},
    {"Sensor bit rate", "SBPS"}, {"Sensor time", "TIME"}, {"Status", "STAT"},
};
// Fields worked into the lines of PP, and II's model, which PP's stands for.
const char* const PARAMETER_FIELDS[] = {"MODL", "DMIN", "DMAX", "ARES",
                                        "AMIN", "AMAX", "AFRT", "SCAN"};
constexpr char STATUS_LEFT_OUT[] = "MODL";

// The link bit rate of a link that has none: a network connection.
constexpr char NO_BIT_RATE[] = "none (not a serial line)";
constexpr double DEGREES_PER_TURN = 360.0;
constexpr double SECONDS_PER_MINUTE = 60.0;
// Enough to tell 0.3516 from 0.3515 degrees, as the angles between steps differ.
constexpr int ANGLE_DECIMALS = 4;

// The other helpers build their lines through this one, so the mark has one place, after the
// value: "Laser: OFF" with a wrong sum becomes "Laser: OFF (sum wrong)".
std::string line(const std::string& name, const std::string& value, bool sumOk) {
    return name + ": " + value + (sumOk ? "" : WRONG_SUM_MARK);
}

// True when none of `fields` named in `names` came with a wrong sum.
bool sumsOk(const std::vector<SensorField>& fields, std::initializer_list<const char*> names) {
    return std::all_of(names.begin(), names.end(), [&fields](const char* name) {
        const SensorField* field = findField(fields, name);
        // A field that was not sent has no sum to be wrong, so its absence alone does not mark the
        // line.
        return field == nullptr || field->sumOk;
    });
}

// `value` with `decimals` places, trailing zeros (and a bare point) left out.
std::string decimal(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string shown = text;
    // Zeros may go only behind a point: without this test "360" would become "36". With 4
    // decimals, 0.25 is printed as "0.2500" and cut to "0.25"; 1 goes from "1.0000" to "1." and
    // then to "1".
    if (shown.find('.') != std::string::npos) {
        shown.erase(shown.find_last_not_of('0') + 1);
        if (shown.back() == '.') {
            shown.pop_back();
        }
    }
    return shown;
}

// Keeps the zero that decimal() would drop: 600 rpm reads as 10.0 scans/s.
std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// The line of a field shown as sent, or NOT_SENT when there is none.
std::string fieldLine(const std::string& name, const SensorField* field) {
    return field != nullptr ? line(name, field->value, field->sumOk) : line(name, NOT_SENT, true);
}

using Names = std::set<std::string>;

// N is deduced from the array, so a table can grow with no count to keep in step.
template <std::size_t N>
Names fieldsOf(const Shown (&shown)[N]) {
    Names names;
    for (const Shown& s : shown) {
        names.insert(s.field);
    }
    return names;
}

template <std::size_t N>
void addShown(std::vector<std::string>& lines, const std::vector<SensorField>& fields,
              const Shown (&shown)[N]) {
    for (const Shown& s : shown) {
        lines.push_back(fieldLine(s.name, findField(fields, s.field)));
    }
}

// The fields of a reply that none of `covered` names, in the order sent.
void addOthers(std::vector<std::string>& lines, const std::vector<SensorField>& fields,
               const char* command, const Names& covered) {
    for (const SensorField& field : fields) {
        // Tested before `covered`, so a line without a name is shown under its reply's name.
        if (field.name.empty()) {
            lines.push_back(line(std::string(command) + " line", field.value, field.sumOk));
        } else if (covered.count(field.name) == 0) {
            lines.push_back(line(field.name, field.value, field.sumOk));
        }
    }
}

// What the sensor's class streams, decided from PP as the library decides
// it: the class of Geometry::offersDistancesOnly() is never asked for more.
std::string offeredStreams(const Geometry& sensor) {
    if (sensor.offersDistancesOnly()) {
        return "distances only (its class, of " + std::to_string(sensor.stepsPerTurn) +
               " steps a turn, is never sent an intensity or echo command)";
    }
    return "distances, and intensity by its class; echoes only where a stream of them starts "
           "(urg-info --watch --echoes)";
}

void addParameters(std::vector<std::string>& lines, const InfoReport& report) {
    const std::vector<SensorField>& fields = report.identity.parameterFields;
    const Geometry& sensor = report.geometry;
    lines.push_back(fieldLine("Model", findField(fields, "MODL")));
    lines.push_back(line("Distance range",
                         std::to_string(sensor.minDistanceMm) + " to " +
                             std::to_string(sensor.maxDistanceMm) + " mm",
                         sumsOk(fields, {"DMIN", "DMAX"})));
    lines.push_back(line("Angular resolution",
                         decimal(DEGREES_PER_TURN / sensor.stepsPerTurn, ANGLE_DECIMALS) +
                             "\u00b0 (" + std::to_string(sensor.stepsPerTurn) + " steps per turn)",
                         sumsOk(fields, {"ARES"})));
    lines.push_back(line("Measurable steps",
                         std::to_string(sensor.firstStep) + " to " +
                             std::to_string(sensor.lastStep) + " (" +
                             std::to_string(sensor.stepCount()) + " readings), front " +
                             std::to_string(sensor.frontStep),
                         sumsOk(fields, {"AMIN", "AMAX", "AFRT"})));
    lines.push_back(line("Scan rate",
                         std::to_string(sensor.motorRpm) + " rpm (" +
                             oneDecimal(sensor.motorRpm / SECONDS_PER_MINUTE) + " scans/s)",
                         sumsOk(fields, {"SCAN"})));
    lines.push_back(line("Streams", offeredStreams(sensor), sumsOk(fields, {"ARES"})));
}

std::string bitsPerSecond(long bitRateBps) {
    return std::to_string(bitRateBps) + " bit/s";
}

// Zero or less counts as no rate. The rate found is told only when it is known and differs: 115200
// found at 19200 gives "115200 bit/s (found at 19200 bit/s)", found at 115200 or 0 just "115200
// bit/s".
std::string linkBitRate(const LinkInfo& link) {
    if (link.bitRateBps <= 0) {
        return NO_BIT_RATE;
    }
    if (link.foundAtBps > 0 && link.foundAtBps != link.bitRateBps) {
        return bitsPerSecond(link.bitRateBps) + " (found at " + bitsPerSecond(link.foundAtBps) +
               ")";
    }
    return bitsPerSecond(link.bitRateBps);
}

}  // namespace

std::vector<std::string> reportLines(const InfoReport& report) {
    std::vector<std::string> lines;
    addShown(lines, report.identity.versionFields, VERSION_SHOWN);
    addOthers(lines, report.identity.versionFields, "VV", fieldsOf(VERSION_SHOWN));
    addParameters(lines, report);
    addOthers(lines, report.identity.parameterFields, "PP",
              Names(std::begin(PARAMETER_FIELDS), std::end(PARAMETER_FIELDS)));
    addShown(lines, report.state.fields, STATUS_SHOWN);
    Names statusCovered = fieldsOf(STATUS_SHOWN);
    statusCovered.insert(STATUS_LEFT_OUT);
    addOthers(lines, report.state.fields, "II", statusCovered);
    lines.push_back(line("Device", report.link.device, true));
    lines.push_back(line("Transport", programs::transportName(report.link.transport), true));
    lines.push_back(line("Link bit rate", linkBitRate(report.link), true));
    return lines;
}

}  // namespace qrk::info
