// SPDX-License-Identifier: Apache-2.0
// urg-record: records a sensor's whole session, every scan with its time,
// into MCAP files.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <urg/UrgCtrl.h>

#include "RecordCommandLine.h"
#include "RecordSession.h"
#include "RecordSignals.h"
#include "RecordTexts.h"
#include "StderrLines.h"

int main(int argc, char** argv) {
    using namespace qrk::record;
    // Before any thread starts, so that every thread has them blocked.
    std::string signalError;
    RecordSignals signals = RecordSignals::open(signalError);

    const RecordCommand command = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                                   std::getenv(qrk::DEVICE_VARIABLE));
    switch (command.action) {
        case RecordCommand::Action::ShowHelp:
            std::fputs(usageText().c_str(), stdout);
            return EXIT_SUCCESS;
        case RecordCommand::Action::BadUsage:
            std::fprintf(stderr, "%s%s\n%s", MESSAGE_PREFIX, command.error.c_str(),
                         usageText().c_str());
            return EXIT_BAD_USAGE;
        case RecordCommand::Action::Record:
            break;
    }
    StderrLines lines(isatty(STDERR_FILENO) == 1);
    if (!signalError.empty()) {
        lines.say("cannot take signals: " + signalError);
        return EXIT_NOT_RECORDED;
    }
    return recordSession(command.plan, signals, lines);
}
