// SPDX-License-Identifier: Apache-2.0
// qrk::UrgCtrl over real TCP on 127.0.0.1: against urg-sim serving a sensor
// on a port (the scans, the stop when it goes, an unplugged sensor), and
// against listeners that behave as a wrong or missing network sensor would.

#include <gtest/gtest.h>
#include <netdb.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <urg/UrgCtrl.h>
#include "CaseName.h"
#include "FakeSensorReplies.h"
#include "FileLines.h"
#include "LoopbackListener.h"
#include "SimProcess.h"
#include "UrgCtrlTestSupport.h"

namespace {

using qrk::test::operator<<;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qrk::test::BAUD_RATE;
using qrk::test::LoopbackListener;
using qrk::test::SimProcess;

// What a device string over the network gives at most: the library's
// CONNECT_BUDGET, with room for a busy machine.
constexpr auto CONNECT_LIMIT = qrk::CONNECT_BUDGET + 600ms;

// For the tests without parameters. The parametrised suites below derive from TestWithParam
// instead, so they do not get this SetUp and clear URG_DEVICE in the test body.
class UrgCtrlTcp : public testing::Test {
  protected:
    void SetUp() override { unsetenv("URG_DEVICE"); }
};

struct ModelCase {
    const char* name;
    int readings;
};

// The A240 sends steps 44 to 725, and 725 - 44 + 1 = 682 readings. The C270 covers 270 degrees in
// steps of 0.25, and 270 / 0.25 + 1 = 1081.
const ModelCase MODELS[] = {{"A240", 682}, {"C270", 1081}};

class UrgCtrlTcpModel : public testing::TestWithParam<ModelCase> {};

TEST_P(UrgCtrlTcpModel, DeliversTheScenesScansOverTcpAndStopsTheStreamWithQt) {
    const ModelCase& c = GetParam();
    unsetenv("URG_DEVICE");
    // Made before the simulator, which is given its path, and destroyed after it, so the file is
    // there for as long as the simulator may write to it.
    qrk::test::CommandLogFile log;
    ASSERT_FALSE(log.path().empty());
    const std::vector<qrk::test::Reading> fixture =
        qrk::test::readFixture(qrk::test::REPLAY_FIXTURE);
    {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        // The address to connect to is then read from devicePath().
        auto sim = SimProcess::start({"--tcp", "0", "--model", c.name, "--replay",
                                      qrk::test::REPLAY_FIXTURE, "--log", log.path()});
        ASSERT_TRUE(sim) << qrk::test::lastStartError();
        ASSERT_EQ(sim->devicePath().rfind("127.0.0.1:", 0), 0u) << sim->devicePath();
        {
            // This block ends the life of urg before the log is read, because the last QT is sent
            // by its destructor.
            qrk::UrgCtrl urg;
            ASSERT_TRUE(urg.connect(sim->devicePath().c_str(), BAUD_RATE)) << urg.what();
            EXPECT_STREQ(urg.what(), "");
            std::vector<long> ranges;
            // Below any timestamp the sensor can give, so a first scan stamped 0 still counts as
            // later.
            long previousMs = -1;
            for (int scan = 0; scan < 3; ++scan) {
                long timestampMs = 0;
                ASSERT_EQ(urg.capture(ranges, &timestampMs), c.readings) << urg.what();
                EXPECT_TRUE(qrk::test::scanMatchesFixture(urg, ranges, fixture));
                EXPECT_GT(timestampMs, previousMs);
                previousMs = timestampMs;
            }
        }
        std::vector<std::string> commands = qrk::test::readLines(log.path());
        // QT, SCIP2.0, PP, MD and the final QT make five. This must be an ASSERT, since the
        // indexing below would run past the end of a shorter log.
        ASSERT_GE(commands.size(), 5u);
        EXPECT_EQ(commands[0], "QT");
        EXPECT_EQ(commands[1], "SCIP2.0");
        EXPECT_EQ(commands[2], "PP");
        // The rest of the MD command holds the range of steps, which differs between the two
        // models.
        EXPECT_EQ(commands[3].substr(0, 2), "MD");
        EXPECT_EQ(commands.back(), "QT") << "the destructor stops the stream";
    }
}

INSTANTIATE_TEST_SUITE_P(Models, UrgCtrlTcpModel, testing::ValuesIn(MODELS), qrk::test::CaseName());

TEST_F(UrgCtrlTcp, UrgDeviceNamesTheNetworkSensor) {
    auto sim = SimProcess::start({"--tcp", "0"});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    // The path given to connect() below does not exist, so a connection can only come from this
    // variable.
    ASSERT_EQ(setenv("URG_DEVICE", sim->devicePath().c_str(), 1), 0);
    qrk::UrgCtrl urg;
    EXPECT_TRUE(urg.connect("/dev/ttyACM-nonexistent", BAUD_RATE)) << urg.what();
    std::vector<long> ranges;
    EXPECT_EQ(urg.capture(ranges, nullptr), 682) << urg.what();
    // The environment belongs to the whole process, so the value would otherwise reach tests
    // outside this fixture.
    unsetenv("URG_DEVICE");
}

// "localhost" goes through the resolver and may stand for ::1 before
// 127.0.0.1, where urg-sim listens: each address is tried in turn.
TEST_F(UrgCtrlTcp, AHostNameIsLookedUpAndEachOfItsAddressesTried) {
    // A bare system without /etc/hosts (a minimal chroot) knows no name at all.
    addrinfo* known = nullptr;
    // The list is filled in only on success, so it is freed only past the skip, which returns from
    // the test.
    if (getaddrinfo("localhost", nullptr, nullptr, &known) != 0) {
        GTEST_SKIP() << "\"localhost\" does not resolve on this machine";
    }
    freeaddrinfo(known);
    auto sim = SimProcess::start({"--tcp", "0"});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    const std::string port = sim->devicePath().substr(sim->devicePath().rfind(':') + 1);
    qrk::UrgCtrl urg;
    ASSERT_TRUE(urg.connect(("localhost:" + port).c_str(), BAUD_RATE)) << urg.what();
    std::vector<long> ranges;
    EXPECT_EQ(urg.capture(ranges, nullptr), 682) << urg.what();
}

TEST_F(UrgCtrlTcp, AnUnpluggedSensorIsALostLink) {
    auto sim = SimProcess::start({"--tcp", "0", "--model", "C270", "--fault", "unplug-after=5"});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    qrk::UrgCtrl urg;
    ASSERT_TRUE(urg.connect(sim->devicePath().c_str(), BAUD_RATE)) << urg.what();
    std::vector<long> ranges;
    int scans = 0;
    // The limit of 20 ends the loop if the sensor is never unplugged; the check below then fails
    // instead of the test hanging.
    while (urg.capture(ranges, nullptr) > 0 && scans < 20) {
        ++scans;
    }
    // At most 5 and not exactly 5, because capture() returns the newest scan that has come and may
    // pass over older ones.
    EXPECT_LE(scans, 5);
    // rfind with position 0 looks for a match at the very start, so this compares a prefix and
    // leaves open what follows "connection".
    EXPECT_EQ(std::string(urg.what())
                  .rfind(sim->devicePath() + ": link lost (the sensor closed the connection", 0),
              0u)
        << urg.what();
}

// A sensor whose server ends the session in the orderly way (a FIN, where
// urg-sim resets): the scans sent before it are handed out, then the link is
// lost, told as such, and every later capture fails at its pace instead of
// returning at once.
TEST_F(UrgCtrlTcp, APeerThatClosesNormallyMidRunIsALostLinkAtItsPace) {
    // Asks for steps 0044 to 0725, which is why the scans below hold 682 ranges. The scripted peer
    // looks for this exact command, so a change in what the library sends has to be made here too.
    const std::string stream = "MD0044072501000";
    const std::vector<long> ranges(682, 1234);
    std::string scans = qrk::test::bareReply(stream, "00");
    // Three scans, stamped 100, 200 and 300 ms, are joined to the reply that starts the stream, so
    // the peer has them all ready to send before it closes.
    for (long stampMs = 100; stampMs <= 300; stampMs += 100) {
        scans += qrk::test::scanReply(stream, stampMs, ranges);
    }
    // The pairs are a command and its reply, covering the commands connect() sends: QT, SCIP2.0,
    // PP and then the stream.
    auto peer = LoopbackListener::startScripted(
        {{"QT", qrk::test::bareReply("QT", "00")},
         {"SCIP2.0", qrk::test::bareReply("SCIP2.0", "0E")},
         {"PP", qrk::test::fieldsReply("PP", qrk::test::A240_PARAMETERS)},
         {stream, scans}},
        stream);
    ASSERT_TRUE(peer);
    qrk::UrgCtrl urg;
    ASSERT_TRUE(urg.connect(peer->address().c_str(), BAUD_RATE)) << urg.what();
    std::vector<long> got;
    long stampMs = 0;
    // One capture has to use up all three scans. If it returned the oldest, the next two calls
    // would still succeed and the loop below would fail.
    ASSERT_EQ(urg.capture(got, &stampMs), 682) << urg.what();
    EXPECT_EQ(got, ranges);
    EXPECT_EQ(stampMs, 300);  // the newest of those that came
    // Repeated so that the pace is shown to hold for later failures too, not just for the one that
    // notices the closed connection. The same cause and text must come back on every attempt.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Clock::time_point start = Clock::now();
        EXPECT_LT(urg.capture(got, nullptr), 0);
        EXPECT_GE(Clock::now() - start, 150ms) << "attempt " << attempt;
        EXPECT_EQ(urg.failure(), qrk::Failure::LinkLost);
        EXPECT_EQ(std::string(urg.what()),
                  peer->address() + ": link lost (the sensor closed the connection)");
    }
}

// A network sensor that cannot be reached, or is not one.
struct FailureCase {
    const char* name;
    std::function<std::unique_ptr<LoopbackListener>()> listener;  // null: none needed
    // A function and not a string, because a listener's address is known only once it has started.
    // It is given null in the cases that need no listener, and must not use the pointer there.
    std::function<std::string(const LoopbackListener*)> device;
    // Compared as a prefix, so an entry may stop where the text begins to vary, as after "does not
    // resolve (" or "within 19".
    std::string text;  // what() after the device string
};

const FailureCase FAILURE_CASES[] = {
    {"NameDoesNotResolve", nullptr,
     [](const LoopbackListener*) { return std::string("no-such-sensor.invalid"); },
     ": the name does not resolve ("},
    {"NothingListens", nullptr,
     [](const LoopbackListener*) { return LoopbackListener::refusingAddress(); },
     ": nothing listens there (is it the sensor's address? these sensors ship at "
     "192.168.0.10, port 10940)"},
    {"NeverAnswers",
     [] { return LoopbackListener::start(LoopbackListener::Behaviour::NeverAccepts); },
     [](const LoopbackListener* listener) { return listener->address(); }, ": no answer within 19"},
    {"ConnectsButSaysNothing",
     [] { return LoopbackListener::start(LoopbackListener::Behaviour::Silent); },
     [](const LoopbackListener* listener) { return listener->address(); },
     ": connected, but the sensor does not answer (it serves one client at a time: another "
     "program may have it; or the sensor is not at this address)"},
    {"ClosesAtOnce",
     [] { return LoopbackListener::start(LoopbackListener::Behaviour::ClosesAtOnce); },
     [](const LoopbackListener* listener) { return listener->address(); },
     ": the sensor accepted the connection and closed it at once (it serves one client at a "
     "time: another program has it; close that one first)"},
    {"NotScip",
     [] {
         // A server that does reply, but in another protocol, must be told apart from one that
         // stays silent.
         return LoopbackListener::start(LoopbackListener::Behaviour::Answers,
                                        "HTTP/1.0 400 Bad Request\r\n\r\n");
     },
     [](const LoopbackListener* listener) { return listener->address(); },
     ": answers, but not in SCIP 2.0 (no valid reply to QT or SCIP2.0; is this the sensor's "
     "address and port? these sensors ship at 192.168.0.10, port 10940)"},
};

class UrgCtrlTcpFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(UrgCtrlTcpFailure, SaysWhatIsWrongWithinTheBudget) {
    const FailureCase& c = GetParam();
    unsetenv("URG_DEVICE");
    // Owned by the test until its end, so the peer is still there during connect() and the capture
    // after it. An empty function in the table means that no listener is started.
    std::unique_ptr<LoopbackListener> listener = c.listener ? c.listener() : nullptr;
    // Tells a listener that failed to start from a case that needs none: it fails only if the case
    // has a function and that function returned null.
    ASSERT_TRUE(listener || !c.listener) << "no loopback listener";
    const std::string device = c.device(listener.get());
    qrk::UrgCtrl urg;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(urg.connect(device.c_str(), BAUD_RATE));
    // The same limit holds for every cause, from a refused connection to a peer that never
    // accepts.
    EXPECT_LT(Clock::now() - start, CONNECT_LIMIT);
    const std::string text = urg.what();
    EXPECT_EQ(text.rfind(device + c.text, 0), 0u) << text;
    // Advice about serial ports or the dialout group would mislead someone whose sensor is on the
    // network.
    EXPECT_EQ(text.find("serial ports"), std::string::npos) << text;
    EXPECT_EQ(text.find("dialout"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    std::vector<long> ranges;
    // A failed connect() must leave an object that can still be called, and whose capture()
    // reports a failure.
    EXPECT_LT(urg.capture(ranges, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Causes, UrgCtrlTcpFailure, testing::ValuesIn(FAILURE_CASES),
                         qrk::test::CaseName());

TEST_F(UrgCtrlTcp, AValueThatIsNeitherAPathNorAnAddressShowsBothForms) {
    qrk::UrgCtrl urg;
    // The host part is well formed and just the port is out of range, so the text has to name the
    // port as the reason.
    EXPECT_FALSE(urg.connect("192.168.0.10:99999", BAUD_RATE));
    EXPECT_STREQ(urg.what(),
                 "192.168.0.10:99999: not a device name (port \"99999\" is not 1 to 65535; give "
                 "a serial port's path, e.g. /dev/ttyACM0, or a sensor's network address "
                 "HOST[:PORT], e.g. 192.168.0.10, 192.168.0.10:10940 or [::1]:10940)");
}

}  // namespace
