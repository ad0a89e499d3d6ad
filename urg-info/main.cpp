// urg-info: tells what sensor is on a port and whether it is well.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceAddress.h"
#include "ErrorText.h"
#include "InfoCommandLine.h"
#include "ReportLines.h"
#include "SensorReport.h"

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
    const qrk::Result<qrk::SensorReport> report = qrk::readSensorReport(command.device, BIT_RATE);
    if (!report.ok()) {
        std::fprintf(
            stderr, "%s%s\n", MESSAGE_PREFIX,
            qrk::describeFailure(report.failure(), command.device, report.detail()).c_str());
        return EXIT_NOT_ASKED;
    }
    for (const std::string& line : qrk::info::reportLines(*report)) {
        std::printf("%s\n", line.c_str());
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%scannot write the report: %s\n", MESSAGE_PREFIX,
                     std::strerror(errno));
        return EXIT_NOT_ASKED;
    }
    return EXIT_SUCCESS;
}
