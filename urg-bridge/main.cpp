// SPDX-License-Identifier: Apache-2.0
// urg-bridge: streams every sensor live over the Foxglove WebSocket protocol.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <urg/UrgCtrl.h>

#include "Bridge.h"
#include "BridgeOptions.h"

int main(int argc, char** argv) {
    using namespace qrk::bridge;
    const BridgeCommand command = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                                   std::getenv(qrk::DEVICE_VARIABLE));
    switch (command.action) {
        case BridgeCommand::Action::ShowHelp:
            std::fputs(command.help.c_str(), stdout);
            return EXIT_STOPPED;
        case BridgeCommand::Action::BadUsage:
            std::fprintf(stderr, "%s%s\n(urg-bridge --help shows the options)\n", MESSAGE_PREFIX,
                         command.error.c_str());
            return EXIT_BAD_USAGE;
        case BridgeCommand::Action::Serve:
            break;
    }
    Bridge bridge(command.options);
    return bridge.run();
}
