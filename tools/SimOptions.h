// SPDX-License-Identifier: Apache-2.0
#pragma once

// The simulator's command line.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FaultPlan.h"
#include "Playback.h"
#include "SimResult.h"

namespace qrk::sim {

// Where --tcp listens.
struct TcpEndpoint {
    std::string host = "127.0.0.1";  // a name, an IPv4 address or an IPv6 one without brackets
    int port = 0;                    // 0: a free port the system picks
};

struct SimOptions {
    std::string modelClass = "A240";
    std::string replayPath;                    // empty: the room scene; a snapshot or a recording
    bool reflectors = false;                   // --scene reflectors: the room's marker and pane
    std::string linkPath;                      // empty: no symlink
    std::string logPath;                       // empty: no command log
    std::string truthLogPath;                  // empty: no truth log
    std::optional<TcpEndpoint> tcp;            // nothing: a pseudo-terminal
    std::optional<long> bitRateBps;            // nothing: no RS-232 line is modelled (a USB sensor)
    std::chrono::milliseconds clockOffset{0};  // the sensor clock's reading at start
    double clockDriftPpm = 0;                  // its rate against the host's, parts per million
    std::chrono::microseconds sendJitter{0};   // the longest delay of a scan's departure
    std::uint64_t seed = 1;
    FaultPlan faults;
    PlaybackOptions playback;              // --speed, --start, --loop: of a recording
    std::vector<std::string> execCommand;  // empty: run until killed
    bool showHelp = false;
    std::vector<std::string> given;  // the options named, in order (--help and --exec aside)
};

// The options, or BadOption with one line naming the option that is wrong.
using ParsedOptions = SimResult<SimOptions>;

// Parses the arguments after the program name. Options take their value as
// the next argument or after '=' ("--model C270", "--model=C270").
ParsedOptions parseOptions(const std::vector<std::string>& arguments);

// What --replay's file decides, once it is known to be a recording (an MCAP
// file) or a snapshot: --speed, --start and --loop play a recording only;
// --model, --clock-offset, --clock-drift and --truth-log have no sense with
// one, whose sensor, stamps and times are the recorded ones; a snapshot is
// served by --model's class, which must have the --bit-rate (a recording's
// sensor takes any). BadOption with one line naming the option.
SimResult<Done> checkReplayKind(const SimOptions& options, bool recording);

}  // namespace qrk::sim
