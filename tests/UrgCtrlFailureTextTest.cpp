// What qrk::UrgCtrl::connect says when it cannot connect: the device, the
// cause and the fix, on one line, within 2 seconds.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "SilentPty.h"
#include <urg/UrgCtrl.h>
#include "UrgCtrlTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using qrk::test::BAUD_RATE;

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

struct ConnectResult {
    bool connected;
    std::string text;
    qrk::Failure failure;
    Clock::duration took;
};

ConnectResult connectTo(const char* device) {
    qrk::UrgCtrl urg;
    Clock::time_point start = Clock::now();
    bool connected = urg.connect(device, BAUD_RATE);
    return {connected, urg.what(), urg.failure(), Clock::now() - start};
}

TEST(UrgCtrlFailureText, NoSuchDeviceListsThePortsAndUrgDevice) {
    unsetenv("URG_DEVICE");
    ConnectResult result = connectTo("/dev/ttyACM-nonexistent");
    EXPECT_FALSE(result.connected);
    EXPECT_EQ(result.failure, qrk::Failure::NoSuchDevice);
    EXPECT_TRUE(
        startsWith(result.text, "/dev/ttyACM-nonexistent: no such device (serial ports here: "))
        << result.text;
    EXPECT_NE(result.text.find("; set URG_DEVICE to use another port)"), std::string::npos)
        << result.text;
    EXPECT_EQ(result.text.find('\n'), std::string::npos);
}

TEST(UrgCtrlFailureText, AFileThatIsNoTerminalIsNotASerialDevice) {
    unsetenv("URG_DEVICE");
    ConnectResult result = connectTo("/dev/null");
    EXPECT_FALSE(result.connected);
    EXPECT_EQ(result.failure, qrk::Failure::NotSerial);
    EXPECT_TRUE(startsWith(result.text, "/dev/null: not a serial device (serial ports here: "))
        << result.text;
}

TEST(UrgCtrlFailureText, ASilentPortIsNoReplyAtEveryRateWithinTwoSeconds) {
    unsetenv("URG_DEVICE");
    qrk::test::SilentPty pty;
    ASSERT_FALSE(pty.slavePath().empty());
    ConnectResult result = connectTo(pty.slavePath().c_str());
    EXPECT_FALSE(result.connected);
    EXPECT_EQ(result.failure, qrk::Failure::NoReply);
    EXPECT_TRUE(startsWith(result.text, pty.slavePath() +
                                            ": no reply from the sensor at 115200, 19200, 57600 "
                                            "or 38400 bit/s (is it powered, and is this its "
                                            "port? serial ports here: "))
        << result.text;
    EXPECT_LT(result.took, 2s);
}

TEST(UrgCtrlFailureText, AnUnsupportedBitRateIsNamed) {
    unsetenv("URG_DEVICE");
    qrk::UrgCtrl urg;
    EXPECT_FALSE(urg.connect("/dev/null", 12345));
    EXPECT_STREQ(urg.what(), "/dev/null: unsupported bit rate 12345 bit/s");
    EXPECT_EQ(urg.failure(), qrk::Failure::UnsupportedBitRate);
}

// Connects in a child process that runs as the user nobody (root passes
// every permission check), and returns what() as the child saw it.
std::string textSeenByNobody(const std::string& device) {
    constexpr uid_t NOBODY = 65534;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return "pipe failed";
    }
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (getuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) {
            _exit(2);
        }
        qrk::UrgCtrl urg;
        urg.connect(device.c_str(), BAUD_RATE);
        std::string text = urg.what();
        ssize_t written = write(pipeFds[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    close(pipeFds[1]);
    std::string text;
    const Clock::time_point deadline = Clock::now() + 5s;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[512];
        ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeFds[0]);
    if (kill(child, 0) == 0 && text.empty()) {
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return text;
}

TEST(UrgCtrlFailureText, PermissionDeniedNamesTheDialoutGroup) {
    unsetenv("URG_DEVICE");
    qrk::test::SilentPty pty;
    ASSERT_FALSE(pty.slavePath().empty());
    if (getuid() != 0) {
        ASSERT_EQ(chmod(pty.slavePath().c_str(), 0), 0);  // the owner is refused too
    } else {
        ASSERT_EQ(chmod(pty.slavePath().c_str(), 0600), 0);
    }
    EXPECT_EQ(textSeenByNobody(pty.slavePath()),
              pty.slavePath() +
                  ": permission denied (add your user to the dialout group: sudo usermod -aG "
                  "dialout $USER, then log in again)");
}

}  // namespace
