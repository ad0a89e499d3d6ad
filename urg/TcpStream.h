// SPDX-License-Identifier: Apache-2.0
#pragma once

// A TCP connection to a sensor on the network: the one place where the
// library calls the operating system for network links.

#include <cstdint>
#include <memory>
#include <string>

#include "ByteStream.h"
#include "FdWait.h"
#include "Result.h"

namespace qrk {

class TcpStream final : public ByteStream {
  public:
    // Connects to `host` (an IPv4 or IPv6 address, or a host name) on `port`
    // with TCP_NODELAY, so that a command leaves at once, and keep-alive
    // probes, so that a peer gone without a word becomes a hang-up within
    // seconds. Addresses given as numbers are not looked up; a name is asked
    // of the system's resolver in its own thread, given up at `deadline`.
    // Tries each address a name stands for in turn. Blocks until connected or
    // `deadline`. Fails with NameNotResolved (detail: the resolver's text),
    // ConnectionRefused, Unreachable (detail: the system's text),
    // ConnectTimedOut (detail: the milliseconds waited), InterfaceMissing (a
    // link-local IPv6 address without its interface; detail: the address as
    // it must be written) or OpenFailed.
    static Result<std::unique_ptr<TcpStream>> connect(const std::string& host, std::uint16_t port,
                                                      Deadline deadline);

    ~TcpStream() override;  // closes the connection

    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    // A peer that closed or reset the connection is HungUp; errorNumber()
    // then tells a reset (ECONNRESET) from an orderly close (0).
    LinkStatus read(std::string& bytes, Deadline deadline) override;
    LinkStatus write(std::string_view bytes, Deadline deadline) override;
    int errorNumber() const override { return errorNumber_; }
    Transport transport() const override { return Transport::Tcp; }
    void close() override;
    void interruptRead() override { wake_.wake(); }
    void clearInterrupt() override { (void)wake_.take(); }

  private:
    explicit TcpStream(int fd) : fd_(fd) {}

    LinkStatus fail(int errorNumber);

    int fd_;  // -1 once closed
    ReadWake wake_;
    int errorNumber_ = 0;
};

}  // namespace qrk
