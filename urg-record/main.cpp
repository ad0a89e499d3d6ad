// SPDX-License-Identifier: Apache-2.0
// urg-record: records a sensor's whole session, every scan with its time,
// into MCAP files.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <urg/UrgCtrl.h>

#include "RecordCommandLine.h"
#include "RecordSession.h"
#include "RecordTexts.h"
#include "StderrLines.h"
#include "StopSignals.h"

int main(int argc, char** argv) {
    using namespace qrk::record;
    // Before any thread starts, so that every thread has them blocked.
    // SIGPIPE and SIGXFSZ ignored: a closed pipe or a file-size limit is a
    // write that fails, told as such.
    qrk::programs::StopSignals signals({SIGUSR1}, {SIGPIPE, SIGXFSZ});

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
    if (signals.fd() < 0) {
        lines.say("cannot take signals: " + signals.error());
        return EXIT_NOT_RECORDED;
    }
    return recordSession(command.plan, signals, lines);
}
