#pragma once

// The client end of urg-sim's pseudo-terminal for tests: opens the slave as a
// serial port is opened (O_RDWR | O_NOCTTY, raw), sends bytes and reads what
// comes back. Every read has a deadline; nothing blocks past it.
//
// Not built on the library's qrk::SerialPort, on purpose: that one locks the
// port and drops what waits in it, while tests open a second client beside
// the first and read what the last one left; and the simulator's tests stay
// independent of the library they check it for.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Deadline.h"

namespace qrk::test {

using namespace std::chrono_literals;

class PtyClient {
  public:
    // Opens `path`. Null on failure, with `error` (when given) set.
    static std::unique_ptr<PtyClient> open(const std::string& path, std::string* error = nullptr);

    ~PtyClient();
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    int fd() const { return fd_; }

    // Writes all of `bytes`; false when the line refuses them.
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

    // True when the other end hangs up (POLLHUP) within `timeout`.
    bool waitForHangUp(std::chrono::milliseconds timeout);

  private:
    explicit PtyClient(int fd) : fd_(fd) {}
    // Waits until `deadline` for bytes and appends them to pending_; false on hang-up.
    bool receive(const Deadline& deadline);

    int fd_;
    std::string pending_;
    bool hungUp_ = false;
};

}  // namespace qrk::test
