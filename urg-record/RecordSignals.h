// SPDX-License-Identifier: Apache-2.0
#pragma once

// The signals a recording answers, read without races: SIGINT, SIGTERM and
// SIGHUP end it, SIGUSR1 is a trigger. They are blocked in the process and
// read from a signalfd between two waits for a scan, so none is lost and
// none interrupts a write. SIGPIPE and SIGXFSZ are ignored: a closed pipe or
// a file-size limit is a write that fails, told as such.

#include <string>
#include <vector>

namespace qrk::record {

class RecordSignals {
  public:
    // Blocks the signals in the calling thread, and so in every thread
    // started after it (the sensor library's reader among them): call it
    // before any thread starts. Empty `error`: it worked; else the system's
    // text.
    static RecordSignals open(std::string& error);
    ~RecordSignals();
    RecordSignals(RecordSignals&& other) noexcept;
    RecordSignals& operator=(RecordSignals&&) = delete;
    RecordSignals(const RecordSignals&) = delete;
    RecordSignals& operator=(const RecordSignals&) = delete;

    // The signals that came since the last call, in order; does not block.
    std::vector<int> take();

  private:
    explicit RecordSignals(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// "SIGINT" and so on for the signals above; "signal N" for another.
std::string signalName(int signal);

}  // namespace qrk::record
