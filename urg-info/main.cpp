// SPDX-License-Identifier: Apache-2.0
// urg-info: tells what sensor is on a port and whether it is well.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <urg/UrgCtrl.h>

#include "InfoCommandLine.h"
#include "ProgramOutput.h"
#include "ReportCommand.h"
#include "SerialNumberCommand.h"
#include "WatchCommand.h"

// Parses the arguments and the device variable into one command, then runs the action it names and
// returns that action's exit code. Help goes to standard output and counts as success; bad usage
// puts the error and the same text on standard error.
int main(int argc, char** argv) {
    using qrk::info::InfoCommand;
    // getenv gives null when the variable is unset, and that null is passed on.
    const InfoCommand command = qrk::info::parseCommandLine(
        std::vector<std::string>(argv + 1, argv + argc), std::getenv(qrk::DEVICE_VARIABLE));
    switch (command.action) {
        case InfoCommand::Action::ShowHelp:
            std::fputs(qrk::info::usageText().c_str(), stdout);
            return EXIT_SUCCESS;
        case InfoCommand::Action::BadUsage:
            qrk::info::sayOnStderr(command.error);
            std::fputs(qrk::info::usageText().c_str(), stderr);
            return qrk::info::EXIT_BAD_USAGE;
        case InfoCommand::Action::Identify:
            return qrk::info::printSerialNumber(command.device);
        case InfoCommand::Action::Watch:
            return qrk::info::watchLink(
                {command.device, command.json, command.duration, command.content});
        // Leaves the switch for the return below, so that every path out of main returns a code.
        case InfoCommand::Action::Report:
            break;
    }
    return qrk::info::printReport(command.device);
}
