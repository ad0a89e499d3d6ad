// SPDX-License-Identifier: Apache-2.0
// qrk::SerialPort on a real pseudo-terminal: what a read reports when the
// other end goes, and when another program on the same port takes the bytes.

#include "SerialPort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "SilentPty.h"

namespace {

using namespace std::chrono_literals;
using qrk::Deadline;
using qrk::LinkStatus;
using qrk::SerialPort;

constexpr long BIT_RATE = 115200;
// Far beyond the few races a thief needs to win once; only a broken test waits so long.
constexpr auto THEFT_TIMEOUT = 10s;
constexpr auto BYTE_INTERVAL = 1ms;
constexpr auto THIEF_POLL = 10ms;
constexpr auto READ_TIMEOUT = 50ms;

std::unique_ptr<SerialPort> openPort(const std::string& path) {
    qrk::Result<std::unique_ptr<SerialPort>> port = SerialPort::open(path, BIT_RATE);
    return port.ok() ? std::move(*port) : nullptr;
}

// Another program on the same port, as ModemManager probing it: a second
// descriptor that reads whatever arrives, in a thread of its own.
class Thief {
  public:
    // Opened before the port, which then keeps newcomers out.
    explicit Thief(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~Thief() {
        stop();
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool opened() const { return fd_ >= 0; }

    void start() {
        thread_ = std::thread([this] {
            char chunk[256];
            while (!stopping_) {
                pollfd readable{fd_, POLLIN, 0};
                if (poll(&readable, 1, static_cast<int>(THIEF_POLL.count())) > 0) {
                    const ssize_t count = ::read(fd_, chunk, sizeof chunk);
                    stolen_ += count > 0 ? static_cast<std::size_t>(count) : 0;
                }
            }
        });
    }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::size_t stolen() const { return stolen_; }

  private:
    int fd_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> stolen_{0};
};

TEST(SerialPort, BytesTakenByAnotherReaderAreNoHangUp) {
    qrk::test::SilentPty pty;
    ASSERT_FALSE(pty.slavePath().empty());
    Thief thief(pty.slavePath());
    ASSERT_TRUE(thief.opened());
    std::unique_ptr<SerialPort> port = openPort(pty.slavePath());
    ASSERT_NE(port, nullptr);
    thief.start();

    // The sensor's side sends a byte at a time; both readers race for each.
    std::atomic<bool> sending{true};
    std::atomic<std::size_t> sent{0};
    std::thread sensor([&] {
        while (sending) {
            sent += write(pty.master(), "x", 1) == 1 ? 1 : 0;
            std::this_thread::sleep_for(BYTE_INTERVAL);
        }
    });
    std::string received;
    const auto giveUp = std::chrono::steady_clock::now() + THEFT_TIMEOUT;
    LinkStatus status = LinkStatus::Ok;
    while (port->readsTakenElsewhere() == 0 && std::chrono::steady_clock::now() < giveUp &&
           (status == LinkStatus::Ok || status == LinkStatus::TimedOut)) {
        status = port->read(received, Deadline::after(READ_TIMEOUT));
    }
    EXPECT_TRUE(status == LinkStatus::Ok || status == LinkStatus::TimedOut)
        << "status " << static_cast<int>(status);
    sending = false;
    sensor.join();
    EXPECT_GT(port->readsTakenElsewhere(), 0u) << "the other reader never won a race";

    // Nothing more comes: the read waits out its deadline, it does not give up early.
    const auto start = std::chrono::steady_clock::now();
    while (port->read(received, Deadline::after(READ_TIMEOUT)) == LinkStatus::Ok) {
    }
    thief.stop();
    EXPECT_GE(std::chrono::steady_clock::now() - start, READ_TIMEOUT);
    EXPECT_EQ(received.size() + thief.stolen(), sent.load()) << "bytes lost on the way";
}

TEST(SerialPort, AClosedOtherEndIsAHangUpAfterTheBytesBeforeIt) {
    qrk::test::SilentPty pty;
    ASSERT_FALSE(pty.slavePath().empty());
    std::unique_ptr<SerialPort> port = openPort(pty.slavePath());
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(write(pty.master(), "QT\n", 3), 3);
    std::string received;
    EXPECT_EQ(port->read(received, Deadline::after(1s)), LinkStatus::Ok);
    EXPECT_EQ(received, "QT\n");
    pty.hangUp();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port->read(received, Deadline::after(1s)), LinkStatus::HungUp);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "a hang-up is told at once";
    EXPECT_EQ(port->readsTakenElsewhere(), 0u);
}

TEST(SerialPort, APseudoTerminalsLineRateIsUnknown) {
    qrk::test::SilentPty pty;
    ASSERT_FALSE(pty.slavePath().empty());
    std::unique_ptr<SerialPort> port = openPort(pty.slavePath());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->carriesItsRate(), std::nullopt);
}

}  // namespace
