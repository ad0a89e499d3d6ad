// SPDX-License-Identifier: Apache-2.0
#pragma once

// Ctrl-C (SIGINT), SIGTERM and SIGHUP taken as a request to stop, so that a
// watch stops the sensor's stream (laser off) and prints its summary rather
// than die with the stream running. SIGPIPE is ignored meanwhile: a reader
// of the output that has gone is then a write that fails, with the same
// orderly end.

#include <csignal>

namespace qrk::info {

class StopRequest {
  public:
    // Installs the handlers; the ones before are back once the object goes.
    // One object at a time.
    StopRequest();
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // True once one of the signals has come. Does not block.
    bool requested() const;

  private:
    static constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction before_[sizeof SIGNALS / sizeof SIGNALS[0]] = {};
    struct sigaction pipeBefore_ = {};
};

}  // namespace qrk::info
