#pragma once

// A serial port opened for exclusive use, raw 8N1, no flow control: the one
// place where the library calls the operating system for a serial link.

#include <memory>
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
    // since root passes TIOCEXCL), sets it raw at `bitRate` bit/s and drops
    // whatever was waiting in its buffers. Does not block. Fails with one of
    // the opening causes of Failure; the detail is the rate asked for
    // (UnsupportedBitRate) or the system's error text.
    static Result<std::unique_ptr<SerialPort>> open(const std::string& path, long bitRate);

    ~SerialPort() override;  // closes the port, which releases the lock

    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    LinkStatus read(std::string& bytes, Deadline deadline) override;
    LinkStatus write(std::string_view bytes, Deadline deadline) override;
    int errorNumber() const override { return errorNumber_; }
    Transport transport() const override { return Transport::Serial; }
    LineSpeed* lineSpeed() override { return this; }
    void close() override;
    void interruptRead() override { wake_.wake(); }
    void clearInterrupt() override { (void)wake_.take(); }

    Result<Done> setBitRate(long bitRate) override;
    long bitRate() const override { return bitRate_; }

  private:
    SerialPort(int fd, long bitRate) : fd_(fd), bitRate_(bitRate) {}

    LinkStatus fail(int errorNumber);

    int fd_;  // -1 once closed
    ReadWake wake_;
    long bitRate_;
    int errorNumber_ = 0;
};

}  // namespace qrk
