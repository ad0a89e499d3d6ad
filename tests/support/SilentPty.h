// SPDX-License-Identifier: Apache-2.0
#pragma once

// A pseudo-terminal that nobody answers on, for tests: a sensor that is
// plugged in but says nothing. The master end stays open, unread, for the
// object's life, so the slave behaves as a live port.

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace qrk::test {

class SilentPty {
  public:
    SilentPty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            return;
        }
        termios raw{};
        tcgetattr(master_, &raw);
        cfmakeraw(&raw);
        tcsetattr(master_, TCSANOW, &raw);
        slavePath_ = ptsname(master_);
    }
    ~SilentPty() { hangUp(); }
    SilentPty(const SilentPty&) = delete;
    SilentPty& operator=(const SilentPty&) = delete;

    // The path a client opens, e.g. /dev/pts/5; empty when no pty could be made.
    const std::string& slavePath() const { return slavePath_; }

    // The master end, for a test that speaks as the sensor itself; -1 once
    // hung up.
    int master() const { return master_; }

    // Closes the master end now, as an unplugged sensor: the client sees a hang-up.
    void hangUp() {
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
    }

  private:
    int master_ = -1;
    std::string slavePath_;
};

}  // namespace qrk::test
