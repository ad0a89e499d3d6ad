// SPDX-License-Identifier: Apache-2.0
#pragma once

// The client end of urg-sim's pseudo-terminal for tests: opens the slave as a
// serial port is opened (O_RDWR | O_NOCTTY, raw), sends bytes and reads what
// comes back (ByteClient). Every read has a deadline; nothing blocks past it.
//
// Not built on the library's qrk::SerialPort, on purpose: that one locks the
// port and drops what waits in it, while tests open a second client beside
// the first and read what the last one left; and the simulator's tests stay
// independent of the library they check it for.

#include <memory>
#include <string>

#include "ByteClient.h"

namespace qrk::test {

class PtyClient : public ByteClient {
  public:
    // Opens `path`. Null on failure, with `error` (when given) set.
    static std::unique_ptr<PtyClient> open(const std::string& path, std::string* error = nullptr);

    // Sets the port to `bitRateBps` both ways, any rate (also those without a
    // Bnnn code, such as 250000); false when the port refuses it. A fresh
    // pseudo-terminal is at 38400.
    bool setBitRate(long bitRateBps);

  private:
    explicit PtyClient(int fd) : ByteClient(fd) {}
    // A pty slave reads 0 both when empty and after a hang-up: only POLLHUP tells.
    bool readAvailable(short revents, std::string& received) override;
};

}  // namespace qrk::test
