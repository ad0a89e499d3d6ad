#pragma once

// A program started by a test, with its standard output and error captured.
// Every wait takes a timeout; the destructor kills (by pid) and reaps a child
// that is still running, so a failing test never leaves one behind.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Deadline.h"

namespace e2e {

struct SpawnOptions {
    std::vector<std::string> argv;      // argv[0] is looked up in PATH when it has no '/'
    std::vector<std::string> setEnv;    // "NAME=value" entries added to the test's environment
    std::vector<std::string> unsetEnv;  // names removed from it
    std::string workingDirectory;       // empty: the test's own
};

class ChildProcess {
  public:
    // Starts the program; a failed start shows as exit status 127.
    explicit ChildProcess(const SpawnOptions& options);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of standard output without its newline, or nothing when
    // none is complete within `timeout` or the output ended.
    std::optional<std::string> readStdoutLine(std::chrono::milliseconds timeout);

    // Waits for the exit and returns the exit status (128 + signal number when
    // killed by a signal), or nothing when still running after `timeout`.
    // Output keeps being collected while waiting.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

    // True while the process has not exited; does not block.
    bool running();

    // Sends SIGTERM and waits up to `timeout`, then SIGKILL. Returns the
    // exit status as waitForExit does.
    int terminate(std::chrono::milliseconds timeout = std::chrono::seconds(2));

    // Everything written so far, collected without waiting (for stdout: after
    // the lines readStdoutLine took).
    const std::string& stdoutText();
    const std::string& stderrText();

  private:
    // Reads what is available on the pipes and reaps the child if it has
    // exited, waiting at most until `deadline`. Returns once something changed.
    void pump(const qrk::Deadline& deadline);
    void reap(bool block);

    pid_t pid_ = -1;
    int pidFd_ = -1;
    int stdoutFd_ = -1;
    int stderrFd_ = -1;
    std::optional<int> exitStatus_;
    std::string stdout_;
    std::string stderr_;
};

}  // namespace e2e
