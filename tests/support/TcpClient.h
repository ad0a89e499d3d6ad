// SPDX-License-Identifier: Apache-2.0
#pragma once

// A TCP client of urg-sim --tcp for tests: connects to the HOST:PORT the
// simulator prints, sends bytes and reads what comes back (ByteClient).
// Meant for loopback only; every wait has a deadline.

#include <memory>
#include <string>

#include "ByteClient.h"

namespace qrk::test {

class TcpClient : public ByteClient {
  public:
    // Connects to `address`, "HOST:PORT" with HOST numeric ("127.0.0.1",
    // "[::1]"), waiting at most `timeout`. Null on failure, with `error`
    // (when given) set to the cause, e.g. "Connection refused".
    static std::unique_ptr<TcpClient> connect(const std::string& address,
                                              std::string* error = nullptr,
                                              std::chrono::milliseconds timeout = 2s);

    // The link ended with a reset (RST), not an orderly close; meaningful
    // once waitForHangUp() or a read has seen the end.
    bool wasReset() const { return reset_; }

  private:
    explicit TcpClient(int fd) : ByteClient(fd) {}
    // The end of a TCP stream is a read of 0 bytes (close) or an error (reset).
    bool readAvailable(short revents, std::string& received) override;

    bool reset_ = false;
};

}  // namespace qrk::test
