// SPDX-License-Identifier: Apache-2.0
#include "ReportCommand.h"

#include <urg/Sensor.h>

#include "OutsideText.h"
#include "ProgramOutput.h"
#include "ReportLines.h"

namespace qrk::info {

namespace {

// The rate the viewer asks for; a USB sensor ignores it.
constexpr long BIT_RATE = 115200;

}  // namespace

int printReport(const std::string& device) {
    Sensor sensor;
    InfoReport report;
    if (!sensor.open(device, BIT_RATE) || !sensor.readState(report.state)) {
        sayOnStderr(sensor.what());
        return EXIT_NOT_ASKED;
    }
    report.identity = sensor.identity();
    report.geometry = sensor.geometry();
    report.link = sensor.link();
    if (!sensor.close()) {
        sayOnStderr(sensor.what());
        return EXIT_NOT_ASKED;
    }
    for (const std::string& line : reportLines(report)) {
        // The values are what the sensor sent: shown escaped.
        if (!printLine(programs::escapedText(line), "the report")) {
            return EXIT_NOT_ASKED;
        }
    }
    return 0;
}

}  // namespace qrk::info
