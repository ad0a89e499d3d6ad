// SPDX-License-Identifier: Apache-2.0
// urg-bridge: streams every sensor live over the Foxglove WebSocket protocol.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <urg/UrgCtrl.h>

#include "Bridge.h"
#include "BridgeOptions.h"
#include "StopSignals.h"

int main(int argc, char** argv) {
    using namespace qrk::bridge;
    // Before any thread starts, so that every thread has them blocked; a
    // client gone mid-write is an error of that write, not a signal.
    qrk::programs::StopSignals signals({}, {SIGPIPE});
    const BridgeCommand command = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                                   std::getenv(qrk::DEVICE_VARIABLE));
    switch (command.action) {
        case BridgeCommand::Action::ShowHelp:
            std::fputs(usageText().c_str(), stdout);
            return EXIT_STOPPED;
        case BridgeCommand::Action::BadUsage:
            std::fprintf(stderr, "%s%s\n%s", MESSAGE_PREFIX, command.error.c_str(),
                         usageText().c_str());
            return EXIT_BAD_USAGE;
        case BridgeCommand::Action::Serve:
            break;
    }
    if (signals.fd() < 0) {
        std::fprintf(stderr, "%scannot take signals: %s\n", MESSAGE_PREFIX,
                     signals.error().c_str());
        return EXIT_NOT_SERVED;
    }
    Bridge bridge(command.options, signals);
    return bridge.run();
}
