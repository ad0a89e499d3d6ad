// urg-info: tells what sensor is on a port and whether it is well.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <urg/Sensor.h>
#include <urg/UrgCtrl.h>

#include "InfoCommandLine.h"
#include "ReportLines.h"

namespace {

// Every message on standard error begins with the program's name.
constexpr char MESSAGE_PREFIX[] = "urg-info: ";
// The rate the viewer asks for; a USB sensor ignores it.
constexpr long BIT_RATE = 115200;
constexpr int EXIT_NOT_ASKED = 1;
constexpr int EXIT_BAD_USAGE = 2;

}  // namespace

int main(int argc, char** argv) {
    using qrk::info::InfoCommand;
    const InfoCommand command = qrk::info::parseCommandLine(
        std::vector<std::string>(argv + 1, argv + argc), std::getenv(qrk::DEVICE_VARIABLE));
    switch (command.action) {
        case InfoCommand::Action::ShowHelp:
            std::fputs(qrk::info::usageText().c_str(), stdout);
            return EXIT_SUCCESS;
        case InfoCommand::Action::BadUsage:
            std::fprintf(stderr, "%s%s\n%s", MESSAGE_PREFIX, command.error.c_str(),
                         qrk::info::usageText().c_str());
            return EXIT_BAD_USAGE;
        case InfoCommand::Action::Report:
            break;
    }
    qrk::Sensor sensor;
    qrk::info::InfoReport report;
    if (!sensor.open(command.device, BIT_RATE) || !sensor.readState(report.state)) {
        std::fprintf(stderr, "%s%s\n", MESSAGE_PREFIX, sensor.what());
        return EXIT_NOT_ASKED;
    }
    report.identity = sensor.identity();
    report.geometry = sensor.geometry();
    report.link = sensor.link();
    if (!sensor.close()) {
        std::fprintf(stderr, "%s%s\n", MESSAGE_PREFIX, sensor.what());
        return EXIT_NOT_ASKED;
    }
    for (const std::string& line : qrk::info::reportLines(report)) {
        std::printf("%s\n", line.c_str());
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%scannot write the report: %s\n", MESSAGE_PREFIX,
                     std::strerror(errno));
        return EXIT_NOT_ASKED;
    }
    return EXIT_SUCCESS;
}
