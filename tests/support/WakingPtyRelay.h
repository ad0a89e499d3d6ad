// SPDX-License-Identifier: Apache-2.0
#pragma once

// A sensor that is deaf for a while after its port opens, as a USB sensor
// just plugged in: a pseudo-terminal of the test's own, on which everything
// a client sends before the wake time is lost, and from then on the bytes go
// both ways between it and another port (urg-sim's). The relay thread waits
// with poll() and deadlines, and ends with the object.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace qrk::test {

class WakingPtyRelay {
  public:
    // Opens a pseudo-terminal for the client and `sensorPath` (raw) for the
    // sensor; the sensor hears the client from `deafFor` after this call.
    // Null when either cannot be opened.
    static std::unique_ptr<WakingPtyRelay> start(const std::string& sensorPath,
                                                 std::chrono::milliseconds deafFor);

    // The pseudo-terminal a client opens.
    const std::string& clientPath() const { return clientPath_; }

    ~WakingPtyRelay();
    WakingPtyRelay(const WakingPtyRelay&) = delete;
    WakingPtyRelay& operator=(const WakingPtyRelay&) = delete;

  private:
    WakingPtyRelay() = default;
    void relay(std::chrono::steady_clock::time_point awakeAt);

    int clientMaster_ = -1;
    int clientSlave_ = -1;
    int sensorFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::string clientPath_;
    std::thread relay_;
};

}  // namespace qrk::test
