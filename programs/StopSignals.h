// SPDX-License-Identifier: Apache-2.0
#pragma once

// The signals a program answers, read without handlers or races: SIGINT
// (Ctrl-C), SIGTERM and SIGHUP ask it to stop, and a program may take more
// (urg-record's SIGUSR1 trigger, urg-sim's SIGCHLD). They are blocked and
// read from a signalfd between two waits, so none is lost and none
// interrupts a call half-way. A signal the process was started with ignored
// (nohup, a shell's background job) stays ignored: it never arrives.
//
// Create it first in main, before any thread starts (the sensor library's
// reader among them): a thread takes the blocked set of the one that starts
// it. The signals stay blocked for the rest of the process.

#include <initializer_list>
#include <string>
#include <vector>

namespace qrk::programs {

class StopSignals {
  public:
    // Blocks the stop signals and `alsoTaken`, and ignores `ignored` (a
    // program that writes to a pipe or a file ignores SIGPIPE and SIGXFSZ: a
    // write that fails is told as such). On failure fd() is -1 and error()
    // says why.
    explicit StopSignals(std::initializer_list<int> alsoTaken = {},
                         std::initializer_list<int> ignored = {});
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable (POLLIN) when a signal is waiting.
    int fd() const { return fd_; }
    const std::string& error() const { return error_; }

    // The signals that came since the last call, in order. Does not block.
    std::vector<int> take();
    // Takes the waiting signals and says whether a stop signal came, now or
    // at an earlier call. Does not block.
    bool stopRequested();

  private:
    int fd_ = -1;
    std::string error_;
    bool stopSeen_ = false;
};

// SIGINT, SIGTERM or SIGHUP.
bool isStopSignal(int signal);

// "SIGINT" and so on; "signal N" for one without a name here.
std::string signalName(int signal);

}  // namespace qrk::programs
