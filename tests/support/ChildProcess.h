// SPDX-License-Identifier: Apache-2.0
#pragma once

// A program started by a test: the default action for each signal that ends
// a program (even if the test runner ignores it), standard input from
// /dev/null, standard output into a pipe, standard error into an in-memory
// file (so a child that writes much there never blocks on it). Every wait
// takes a timeout; the destructor kills (by pid) and reaps a child that is
// still running, so a failing test never leaves one behind.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Deadline.h"

namespace qrk::test {

struct SpawnOptions {
    std::vector<std::string> argv;      // argv[0] is looked up in PATH when it has no '/'
    std::vector<std::string> setEnv;    // "NAME=value" entries added to the test's environment
    std::vector<std::string> unsetEnv;  // names removed from it
    std::string workingDirectory;       // empty: the test's own
};

class ChildProcess {
  public:
    // Exit status of a program that could not be started, as shells use it.
    static constexpr int NOT_STARTED_STATUS = 127;

    // Starts the program; a failed start shows as exit status 127, with
    // startError() saying why.
    explicit ChildProcess(const SpawnOptions& options);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // -1 when the program could not be started.
    pid_t pid() const { return pid_; }

    // Why the start failed, e.g. "xdotool: No such file or directory"; empty
    // when the program started.
    const std::string& startError() const { return startError_; }

    // The next line of standard output without its newline, or nothing when
    // none is complete within `timeout` or the output ended.
    std::optional<std::string> readStdoutLine(std::chrono::milliseconds timeout);

    // Waits for the exit and returns the exit status (128 + signal number when
    // killed by a signal), or nothing when still running after `timeout`.
    // Output keeps being collected while waiting.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

    // The signal that ended the process (SIGINT, ...); nothing while it runs
    // or when it exited by itself. Call after waitForExit has seen the end.
    std::optional<int> terminatingSignal() const { return terminatingSignal_; }

    // True while the process has not exited; does not block.
    bool running();

    // Sends SIGTERM and waits up to `timeout`, then kills as kill() does.
    // Returns the exit status as waitForExit does.
    int terminate(std::chrono::milliseconds timeout = std::chrono::seconds(2));

    // Sends SIGKILL (unless it has ended already) and waits a few seconds for
    // the end. The exit status as waitForExit gives it; -1 when the process
    // still has not ended.
    int kill();

    // Everything written so far, collected without waiting (for stdout: after
    // the lines readStdoutLine took).
    const std::string& stdoutText();
    std::string stderrText() const;

  private:
    // Reads what is available on stdout and reaps the child if it has
    // exited, waiting at most until `deadline`. Returns once something changed.
    void pump(const Deadline& deadline);
    // Reaps the child if it has exited; does not block.
    void reap();

    pid_t pid_ = -1;
    int pidFd_ = -1;
    int stdoutFd_ = -1;
    int stderrFd_ = -1;
    std::optional<int> exitStatus_;
    std::optional<int> terminatingSignal_;
    std::string stdout_;
    std::string startError_;
};

}  // namespace qrk::test
