// SPDX-License-Identifier: Apache-2.0
#pragma once

// The --exec command: a program run against the simulator, with URG_DEVICE
// naming the pseudo-terminal.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "SimResult.h"

namespace qrk::sim {

class ExecChild {
  public:
    // Exit status of a child that could not be started, as shells use it.
    static constexpr int NOT_STARTED_STATUS = 127;

    // Starts `command` (searched in PATH) with URG_DEVICE=`devicePath` added to
    // the environment, all signals unblocked and at their defaults. Fails
    // with NotStarted.
    static SimResult<ExecChild> spawn(const std::vector<std::string>& command,
                                      const std::string& devicePath);

    // The exit status once the child has ended: its exit code, or 128 + the
    // number of the signal that killed it. Nothing while it runs. Does not block.
    std::optional<int> exitStatus();

    // Asks the child to end (SIGTERM), or makes it (SIGKILL) and waits for it.
    void requestStop();
    int killAndWait();

  private:
    explicit ExecChild(pid_t pid) : pid_(pid) {}

    pid_t pid_;
    std::optional<int> status_;
};

}  // namespace qrk::sim
