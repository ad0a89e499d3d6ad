#include "ReportLines.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace qrk::info {

namespace {

// A field shown as the sensor sent it, under a name of ours.
struct Shown {
    const char* name;
    const char* field;
};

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
const char* const STATUS_LEFT_OUT[] = {"MODL"};

constexpr double DEGREES_PER_TURN = 360.0;
constexpr double SECONDS_PER_MINUTE = 60.0;

std::string line(const std::string& name, const std::string& value, bool sumOk) {
    return name + ": " + value + (sumOk ? "" : WRONG_SUM_MARK);
}

// True when none of `fields` named in `names` came with a wrong sum.
bool sumsOk(const std::vector<ReportField>& fields, std::initializer_list<const char*> names) {
    return std::all_of(names.begin(), names.end(), [&fields](const char* name) {
        const ReportField* field = findField(fields, name);
        return field == nullptr || field->sumOk;
    });
}

// `value` with `decimals` places, trailing zeros (and a bare point) left out.
std::string decimal(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string shown = text;
    if (shown.find('.') != std::string::npos) {
        shown.erase(shown.find_last_not_of('0') + 1);
        if (shown.back() == '.') {
            shown.pop_back();
        }
    }
    return shown;
}

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// The line of a field shown as sent, or NOT_SENT when there is none.
std::string fieldLine(const std::string& name, const ReportField* field) {
    return field != nullptr ? line(name, field->value, field->sumOk) : line(name, NOT_SENT, true);
}

template <std::size_t N>
bool isAmong(const std::string& name, const char* const (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

template <std::size_t N>
bool isShown(const std::string& name, const Shown (&shown)[N]) {
    return std::any_of(std::begin(shown), std::end(shown),
                       [&name](const Shown& s) { return name == s.field; });
}

// The fields of a reply that no line of ours covers, in the order sent.
template <typename Covered>
void addOthers(std::vector<std::string>& lines, const std::vector<ReportField>& fields,
               const char* command, Covered covered) {
    for (const ReportField& field : fields) {
        if (field.name.empty()) {
            lines.push_back(line(std::string(command) + " line", field.value, field.sumOk));
        } else if (!covered(field.name)) {
            lines.push_back(line(field.name, field.value, field.sumOk));
        }
    }
}

template <std::size_t N>
void addShown(std::vector<std::string>& lines, const std::vector<ReportField>& fields,
              const Shown (&shown)[N]) {
    for (const Shown& s : shown) {
        lines.push_back(fieldLine(s.name, findField(fields, s.field)));
    }
}

void addParameters(std::vector<std::string>& lines, const SensorReport& report) {
    const std::vector<ReportField>& fields = report.parameters;
    const SensorGeometry& sensor = report.geometry;
    lines.push_back(fieldLine("Model", findField(fields, "MODL")));
    lines.push_back(line("Distance range",
                         std::to_string(sensor.minDistanceMm) + " to " +
                             std::to_string(sensor.maxDistanceMm) + " mm",
                         sumsOk(fields, {"DMIN", "DMAX"})));
    lines.push_back(line("Angular resolution",
                         decimal(DEGREES_PER_TURN / sensor.stepsPerTurn, 4) + "\u00b0 (" +
                             std::to_string(sensor.stepsPerTurn) + " steps per turn)",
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
}

}  // namespace

std::vector<std::string> reportLines(const SensorReport& report) {
    std::vector<std::string> lines;
    addShown(lines, report.version, VERSION_SHOWN);
    addOthers(lines, report.version, "VV",
              [](const std::string& name) { return isShown(name, VERSION_SHOWN); });
    addParameters(lines, report);
    addOthers(lines, report.parameters, "PP",
              [](const std::string& name) { return isAmong(name, PARAMETER_FIELDS); });
    addShown(lines, report.status, STATUS_SHOWN);
    addOthers(lines, report.status, "II", [](const std::string& name) {
        return isShown(name, STATUS_SHOWN) || isAmong(name, STATUS_LEFT_OUT);
    });
    lines.push_back(line("Device", report.device, true));
    lines.push_back(line("Transport", report.transport, true));
    lines.push_back(line("Link bit rate",
                         report.bitRate > 0 ? std::to_string(report.bitRate) + " bit/s"
                                            : std::string("none"),
                         true));
    return lines;
}

}  // namespace qrk::info
