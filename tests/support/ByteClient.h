// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the test clients of urg-sim share, whatever the link: a non-blocking
// descriptor, bytes sent, and what comes back read against a deadline. Every
// read has a deadline; nothing blocks past it. PtyClient and TcpClient differ
// only in how they open the link and how they tell that it has ended.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Deadline.h"

namespace qrk::test {

using namespace std::chrono_literals;

class ByteClient {
  public:
    virtual ~ByteClient();
    ByteClient(const ByteClient&) = delete;
    ByteClient& operator=(const ByteClient&) = delete;

    int fd() const { return fd_; }

    // Writes all of `bytes`; false when the link refuses them.
    bool send(std::string_view bytes);

    // Reads until `complete(received)` holds or `timeout` passes, and returns
    // everything received so far (also what arrived before this call and was
    // not yet handed out). Bytes after the point `complete` accepted stay
    // queued only for readReply(); here all is handed out.
    std::string readUntil(const std::function<bool(const std::string&)>& complete,
                          std::chrono::milliseconds timeout);

    // Everything that arrives within `duration`.
    std::string readFor(std::chrono::milliseconds duration);

    // The next reply: the bytes up to and including the next empty line
    // ("\n\n"), exactly as sent; nothing by the deadline.
    std::optional<std::string> readReply(std::chrono::milliseconds timeout = 2s);

    // send() then readReply().
    std::optional<std::string> request(std::string_view command,
                                       std::chrono::milliseconds timeout = 2s);

    // True when the other end hangs up within `timeout`.
    bool waitForHangUp(std::chrono::milliseconds timeout);

  protected:
    // Takes ownership of `fd`, which is non-blocking.
    explicit ByteClient(int fd) : fd_(fd) {}

    // Reads what is there once poll() reported `revents` and appends it to
    // `received`; true when the link has ended.
    virtual bool readAvailable(short revents, std::string& received) = 0;

  private:
    // Waits until `deadline` for bytes and appends them to pending_; false on hang-up.
    bool receive(const Deadline& deadline);

    int fd_;
    std::string pending_;
    bool hungUp_ = false;
};

}  // namespace qrk::test
