// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs the built urg-sim for tests: starts it, reads the pseudo-terminal path
// (or with --tcp the address) it prints, and stops it by its process id.
// Every wait has a deadline.
//
//   auto sim = qrk::test::SimProcess::start({"--model", "C270"});
//   ASSERT_TRUE(sim) << qrk::test::lastStartError();
//   auto client = qrk::test::PtyClient::open(sim->devicePath());

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace qrk::test {

using namespace std::chrono_literals;

// Path of the urg-sim this build made.
const char* simulatorPath();

// A program run to its end: exit status (128 + signal when killed), what it
// wrote. `timedOut`: it was killed at the deadline.
struct ProcessResult {
    int exitStatus = -1;
    std::string stdoutText;
    std::string stderrText;
    bool timedOut = false;
};

// Runs `argv` (argv[0] a path) with stdin from /dev/null, collects its output
// and waits for it to end, at most `timeout` (then SIGKILL).
ProcessResult runProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = 5s);

class SimProcess {
  public:
    // Starts urg-sim with `arguments` and waits up to `timeout` for the path it
    // prints (with --exec it prints none: devicePath() stays empty). Null when it cannot start or
    // exits or stays mute instead; then lastStartError() says why (with urg-sim's stderr).
    static std::unique_ptr<SimProcess> start(const std::vector<std::string>& arguments,
                                             std::chrono::milliseconds timeout = 5s);

    // Stops the simulator (see stop()) if it still runs.
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The first line urg-sim printed: the pseudo-terminal slave to open, e.g.
    // /dev/pts/4; with --tcp the HOST:PORT to connect to, e.g. 127.0.0.1:40123.
    const std::string& devicePath() const { return devicePath_; }
    pid_t pid() const { return child_.pid(); }

    // SIGTERM, then waits up to `timeout` for the exit (SIGKILL after that).
    // Returns the exit status (128 + signal when killed).
    int stop(std::chrono::milliseconds timeout = 3s);

    // Waits up to `timeout` for the simulator to end by itself; its exit
    // status, or nothing while it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

    // The next line written to urg-sim's stdout after the path (an --exec
    // command shares it), without its LF; nothing by the deadline.
    std::optional<std::string> readStdoutLine(std::chrono::milliseconds timeout = 3s);

    // Everything urg-sim has written to stderr so far.
    std::string stderrText() const;

  private:
    explicit SimProcess(const SpawnOptions& options) : child_(options) {}

    ChildProcess child_;
    std::string devicePath_;
};

// Why the last SimProcess::start() returned null.
const std::string& lastStartError();

}  // namespace qrk::test
