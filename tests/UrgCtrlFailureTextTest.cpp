// SPDX-License-Identifier: Apache-2.0
// What qrk::UrgCtrl::connect says when it cannot connect: the device, the
// cause and the fix, on one line, within 2 seconds.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <urg/UrgCtrl.h>
#include "AsNobody.h"
#include "SilentPty.h"
#include "UrgCtrlTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using qrk::test::BAUD_RATE;

// A text shorter than the start compares unequal, so it gives false. Position 0 is valid even in
// an empty string, so compare never throws here.
bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// The text is held as a std::string because what() hands out a C string of the UrgCtrl, which is
// gone by the time a test reads the result.
struct ConnectResult {
    bool connected;
    std::string text;
    qrk::Failure failure;
    Clock::duration took;
};

// The link is closed again on return. Braced initializers run from left to right, so took is
// measured after the text is read and covers connect(), but not the destructor.
ConnectResult connectTo(const char* device) {
    qrk::UrgCtrl urg;
    Clock::time_point start = Clock::now();
    bool connected = urg.connect(device, BAUD_RATE);
    return {connected, urg.what(), urg.failure(), Clock::now() - start};
}

TEST(UrgCtrlFailureText, NoSuchDeviceListsThePortsAndUrgDevice) {
    // A URG_DEVICE set in the shell running the tests would replace the path given to connect().
    unsetenv("URG_DEVICE");
    ConnectResult result = connectTo("/dev/ttyACM-nonexistent");
    EXPECT_FALSE(result.connected);
    EXPECT_EQ(result.failure, qrk::Failure::NoSuchDevice);
    // Just the start and the end of the text are compared, because the ports listed between them
    // depend on the machine.
    EXPECT_TRUE(
        startsWith(result.text, "/dev/ttyACM-nonexistent: no such device (serial ports here: "))
        << result.text;
    EXPECT_NE(result.text.find("; set URG_DEVICE to use another port)"), std::string::npos)
        << result.text;
    EXPECT_EQ(result.text.find('\n'), std::string::npos);
}

TEST(UrgCtrlFailureText, AFileThatIsNoTerminalIsNotASerialDevice) {
    unsetenv("URG_DEVICE");
    // This device exists and can be opened, so neither a missing file nor a refused permission can
    // be the cause reported.
    ConnectResult result = connectTo("/dev/null");
    EXPECT_FALSE(result.connected);
    EXPECT_EQ(result.failure, qrk::Failure::NotSerial);
    EXPECT_TRUE(startsWith(result.text, "/dev/null: not a serial device (serial ports here: "))
        << result.text;
}

TEST(UrgCtrlFailureText, ASilentPortIsNoReplyAtEveryRateWithinTwoSeconds) {
    unsetenv("URG_DEVICE");
    // Declared before the connect and alive until the end of the test, so the port stays there
    // while the rates are tried.
    qrk::test::SilentPty pty;
    ASSERT_FALSE(pty.slavePath().empty());
    ConnectResult result = connectTo(pty.slavePath().c_str());
    EXPECT_FALSE(result.connected);
    EXPECT_EQ(result.failure, qrk::Failure::NoReply);
    EXPECT_TRUE(startsWith(result.text, pty.slavePath() +
                                            ": no reply from the sensor at 115200, 19200, 57600 "
                                            "or 38400 bit/s (is it powered, is this its port, or "
                                            "is it set to a rate not tried: 250000, 500000 or "
                                            "750000 bit/s? serial ports here: "))
        << result.text;
    // Four rates share the 2 s, so on average a rate may take less than 500 ms, opening the port
    // included.
    EXPECT_LT(result.took, 2s);
}

TEST(UrgCtrlFailureText, AnUnsupportedBitRateIsNamed) {
    unsetenv("URG_DEVICE");
    qrk::UrgCtrl urg;
    // With BAUD_RATE the same device is reported as not serial, so this also pins down which cause
    // wins when both the rate and the device are wrong.
    EXPECT_FALSE(urg.connect("/dev/null", 12345));
    EXPECT_STREQ(urg.what(), "/dev/null: unsupported bit rate 12345 bit/s");
    EXPECT_EQ(urg.failure(), qrk::Failure::UnsupportedBitRate);
}

// What() after a connect as the user nobody (root passes every permission
// check), in a child process.
std::string textSeenByNobody(const std::string& device) {
    // The result of connect() is not checked here, as the callers compare the whole text. It is
    // copied into a string because urg is destroyed when the lambda returns.
    return qrk::test::resultAsNobody([&] {
        qrk::UrgCtrl urg;
        urg.connect(device.c_str(), BAUD_RATE);
        return std::string(urg.what());
    });
}

// A uid without a passwd entry, as in some containers, gives its number instead, e.g. "1000". The
// expected text matches only if the library falls back in the same way.
std::string userName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

// A port of the group that serial ports belong to: the text says to join it.
TEST(UrgCtrlFailureText, PermissionDeniedOnADialoutPortSaysToJoinTheGroup) {
    unsetenv("URG_DEVICE");
    // Null if the system has no such group. The entry lies in storage that a later group lookup
    // may overwrite, so its gid is used before any other lookup here.
    const group* dialout = getgrnam("dialout");
    if (getuid() != 0 || dialout == nullptr) {
        GTEST_SKIP() << "needs root, to give a port to the dialout group, and that group";
    }
    qrk::test::SilentPty pty;
    ASSERT_FALSE(pty.slavePath().empty());
    // Giving the port to root and dialout needs root, hence the skip above. With mode 0660 the
    // owner and the group may open it and others may not, which leaves nobody refused.
    ASSERT_EQ(chown(pty.slavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(pty.slavePath().c_str(), 0660), 0);
    EXPECT_EQ(textSeenByNobody(pty.slavePath()),
              pty.slavePath() +
                  ": permission denied (add your user to the dialout group: sudo usermod -aG "
                  "dialout $USER, then log in again)");
}

// Any other port: joining dialout would not help; the text says who may use it.
TEST(UrgCtrlFailureText, PermissionDeniedOnAnotherPortNamesItsOwnerAndMode) {
    unsetenv("URG_DEVICE");
    qrk::test::SilentPty pty;
    ASSERT_FALSE(pty.slavePath().empty());
    // Decides both the mode and the expected text. Run as root, the port is refused to a user who
    // does not own it; otherwise it is refused to its own owner.
    const bool asRoot = getuid() == 0;
    // An ordinary user owns the pty: only a mode that shuts the owner out refuses it.
    ASSERT_EQ(chmod(pty.slavePath().c_str(), asRoot ? 0600 : 0), 0);
    struct stat status {};
    // Read from the port itself, since the group a new pty gets depends on how the system is set
    // up.
    ASSERT_EQ(stat(pty.slavePath().c_str(), &status), 0);
    const group* ptyGroup = getgrgid(status.st_gid);
    const std::string groupName =
        ptyGroup != nullptr ? ptyGroup->gr_name : std::to_string(status.st_gid);
    // The mode is spelled as ls does, with c for a character device: 0600 gives crw------- and 0
    // gives c---------.
    const std::string expected =
        asRoot ? "the port is crw------- root:" + groupName +
                     ", and you are neither root nor in "
                     "group " +
                     groupName + ": install the udev rule (see README) or ask the owner"
               : "the port is c--------- " + userName(getuid()) + ":" + groupName +
                     ", and its mode does not let you, its owner, read and write it: chmod u+rw it";
    EXPECT_EQ(textSeenByNobody(pty.slavePath()),
              pty.slavePath() + ": permission denied (" + expected + ")");
}

}  // namespace
