#pragma once

// The simulator's command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FaultPlan.h"

namespace qrk::sim {

struct SimOptions {
    std::string modelClass = "A240";
    std::string replayPath;  // empty: the room scene
    std::string linkPath;    // empty: no symlink
    std::string logPath;     // empty: no command log
    std::uint64_t seed = 1;
    FaultPlan faults;
    std::vector<std::string> execCommand;  // empty: run until killed
    bool showHelp = false;
};

struct ParsedOptions {
    std::optional<SimOptions> options;
    std::string error;  // one line naming the option, when options is empty
};

// Parses the arguments after the program name. Options take their value as
// the next argument or after '=' ("--model C270", "--model=C270").
ParsedOptions parseOptions(const std::vector<std::string>& arguments);

// The --help text: every option, with examples.
std::string usageText();

}  // namespace qrk::sim
