// SPDX-License-Identifier: Apache-2.0
#pragma once

// A serial port opened for exclusive use, raw 8N1, no flow control: the one
// place where the library calls the operating system for a serial link.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "ByteStream.h"
#include "FdWait.h"
#include "LineSpeed.h"
#include "Result.h"

namespace qrk {

class SerialPort final : public ByteStream, public LineSpeed {
  public:
    // Opens `path` without making it the controlling terminal, locks it
    // against a second user (TIOCEXCL for ordinary users, flock for everyone,
    // since root passes TIOCEXCL), sets it raw at `bitRateBps` bit/s and drops
    // whatever was waiting in its buffers. Does not block. Fails with one of
    // the opening causes of Failure; the detail is the rate asked for
    // (UnsupportedBitRate), why the user is refused and what to do
    // (PermissionDenied; empty for the usual cause, a dialout port and a user
    // not in that group, or when the port cannot be looked at) or the
    // system's error text.
    static Result<std::unique_ptr<SerialPort>> open(const std::string& path, long bitRateBps);

    ~SerialPort() override;  // closes the port, which releases the lock

    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // A hang-up is HungUp only when the system says so (poll's POLLHUP or
    // POLLERR, or EIO). A read that finds nothing although poll said bytes
    // were there means another program on this port took them: the wait goes
    // on until `deadline`, and readsTakenElsewhere() counts it.
    LinkStatus read(std::string& bytes, Deadline deadline) override;
    LinkStatus write(std::string_view bytes, Deadline deadline) override;
    int errorNumber() const override { return errorNumber_; }
    Transport transport() const override { return Transport::Serial; }
    LineSpeed* lineSpeed() override { return this; }
    void close() override;
    void interruptRead() override { wake_.wake(); }
    void clearInterrupt() override { (void)wake_.take(); }

    Result<Done> setBitRate(long bitRateBps) override;
    long bitRateBps() const override { return bitRateBps_; }

    // What the system knows of the port, decided at open from its device
    // number and sysfs (TtyKind): false for a USB modem-class port, true for
    // a USB-to-serial adapter or a UART, nothing for a pseudo-terminal or a
    // device the system says nothing about.
    std::optional<bool> carriesItsRate() const override { return carriesItsRate_; }

    // Reads since open that found the bytes poll announced already gone,
    // taken by another program reading this port (ModemManager probing it, a
    // terminal program). 0 while the port is this program's alone.
    std::size_t readsTakenElsewhere() const override { return readsTakenElsewhere_; }

  private:
    SerialPort(int fd, long bitRateBps, std::optional<bool> carriesItsRate)
        : fd_(fd), bitRateBps_(bitRateBps), carriesItsRate_(carriesItsRate) {}

    LinkStatus fail(int errorNumber);

    int fd_;  // -1 once closed
    ReadWake wake_;
    long bitRateBps_;
    std::optional<bool> carriesItsRate_;
    int errorNumber_ = 0;
    std::atomic<std::size_t> readsTakenElsewhere_{0};  // counted by a reading thread
};

}  // namespace qrk
