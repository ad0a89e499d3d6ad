// SPDX-License-Identifier: Apache-2.0
// What the urg-info program says when it cannot ask a sensor, each time the
// very text the viewer's library gives for the same device, and its usage.
// Network cases on 127.0.0.1 only, against sockets the test holds.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <string>

#include <urg/UrgCtrl.h>
#include "CaseName.h"
#include "LoopbackListener.h"
#include "ScratchFolder.h"
#include "SilentPty.h"
#include "SimProcess.h"
#include "TcpClient.h"
#include "UrgInfoTestSupport.h"

namespace {

using qrk::test::operator<<;

using namespace qrk::test;

constexpr int NOT_ASKED = 1;
constexpr int BAD_USAGE = 2;
// A failure to connect comes within the library's 2 s; the bound adds the
// program's start and exit on a machine busy with other tests.
constexpr auto CONNECT_LIMIT = 4000ms;
// The rate urg-info asks for, as the viewer does.
constexpr long VIEWER_BIT_RATE = 115200;

// What the viewer's library says when it cannot connect to `device`.
std::string viewerText(const std::string& device) {
    unsetenv("URG_DEVICE");
    qrk::UrgCtrl urg;
    EXPECT_FALSE(urg.connect(device.c_str(), VIEWER_BIT_RATE));
    return urg.what();
}

// `text` with the times it names ("within 1902 ms") as "N ms": the time a
// give-up took varies by a few milliseconds from one run to the next.
std::string withoutTimes(const std::string& text) {
    static const std::regex MILLISECONDS("[0-9]+ ms");
    return std::regex_replace(text, MILLISECONDS, "N ms");
}

// The viewer's text as the library words it for a program that names its own
// devices, as urg-info does: the port list without the viewer's URG_DEVICE.
std::string asAProgramSaysIt(std::string text) {
    const std::string viewersWay = "; set URG_DEVICE to use another port";
    for (std::size_t at = text.find(viewersWay); at != std::string::npos;
         at = text.find(viewersWay)) {
        text.erase(at, viewersWay.size());
    }
    return text;
}

// Something urg-info cannot ask, made by the test and held while it runs.
struct Unreachable {
    std::string device;
    std::shared_ptr<void> holder;
};

struct UnreachableCase {
    const char* name;
    std::function<Unreachable()> make;
    std::string expectedCause;  // part of the library's text, to tell the cases apart
};

const UnreachableCase UNREACHABLE_CASES[] = {
    {"MissingDevice",
     [] {
         return Unreachable{"/dev/ttyACM-nonexistent", nullptr};
     },
     "no such device"},
    {"SilentPort",
     [] {
         auto pty = std::make_shared<SilentPty>();
         return Unreachable{pty->slavePath(), pty};
     },
     "no reply from the sensor"},
    {"NothingListens",
     [] {
         return Unreachable{LoopbackListener::refusingAddress(), nullptr};
     },
     "nothing listens there"},
    {"NeverCompletesTheConnection",
     [] {
         std::shared_ptr<LoopbackListener> listener =
             LoopbackListener::start(LoopbackListener::Behaviour::NeverAccepts);
         return listener ? Unreachable{listener->address(), listener} : Unreachable{};
     },
     "no answer within"},
    {"ConnectsButNeverAnswers",
     [] {
         std::shared_ptr<LoopbackListener> listener =
             LoopbackListener::start(LoopbackListener::Behaviour::Silent);
         return listener ? Unreachable{listener->address(), listener} : Unreachable{};
     },
     "connected, but the sensor does not answer"},
    {"AnswersInAnotherProtocol",
     [] {
         std::shared_ptr<LoopbackListener> listener = LoopbackListener::start(
             LoopbackListener::Behaviour::Answers, "HTTP/1.1 400 Bad Request\r\n\r\n");
         return listener ? Unreachable{listener->address(), listener} : Unreachable{};
     },
     "answers, but not in SCIP 2.0"},
    {"AnotherClientHasIt",
     [] {
         // The simulator serves a first client that it has answered, and
         // closes the door on the next one.
         struct SimAndClient {
             std::unique_ptr<SimProcess> sim;
             std::unique_ptr<TcpClient> first;
         };
         auto held = std::make_shared<SimAndClient>();
         held->sim = SimProcess::start({"--tcp", "0"});
         if (held->sim) {
             held->first = TcpClient::connect(held->sim->devicePath());
         }
         if (!held->first || !held->first->request("QT\n")) {
             return Unreachable{};
         }
         return Unreachable{held->sim->devicePath(), held};
     },
     "the sensor accepted the connection and closed it at once"},
    // Closed at PP, after QT and SCIP2.0 were answered: a lost link, not a
    // sensor busy with another client.
    {"ClosesAfterAnswering",
     [] {
         std::shared_ptr<LoopbackListener> listener =
             LoopbackListener::start(LoopbackListener::Behaviour::ClosesAfterStart);
         return listener ? Unreachable{listener->address(), listener} : Unreachable{};
     },
     "link lost (the sensor closed the connection"},
};

class UrgInfoUnreachable : public testing::TestWithParam<UnreachableCase> {};

TEST_P(UrgInfoUnreachable, SaysWhatTheViewerSaysOnStandardErrorWithinTheBudget) {
    const UnreachableCase& c = GetParam();
    const Unreachable target = c.make();
    ASSERT_FALSE(target.device.empty()) << lastStartError();
    const std::string text = viewerText(target.device);
    EXPECT_NE(text.find(target.device + ": " + c.expectedCause), std::string::npos) << text;

    const auto start = std::chrono::steady_clock::now();
    InfoRun run = runInfo({target.device});
    EXPECT_LT(std::chrono::steady_clock::now() - start, CONNECT_LIMIT);
    EXPECT_EQ(run.exitStatus, NOT_ASKED);
    EXPECT_EQ(run.stdoutLines, Lines());
    EXPECT_EQ(withoutTimes(run.stderrText),
              withoutTimes("urg-info: " + asAProgramSaysIt(text) + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Devices, UrgInfoUnreachable, testing::ValuesIn(UNREACHABLE_CASES),
                         CaseName());

// "laser-sim" is a host name to the library; a file of that name beside the
// user is what was meant.
TEST(UrgInfoNameNotResolved, AFileOfThatNameHereIsOfferedAsAPath) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path().empty());
    std::ofstream(folder.path() + "/laser-sim").put('x');
    InfoRun run = runInfo({"laser-sim"}, {}, folder.path());
    EXPECT_EQ(run.exitStatus, NOT_ASKED);
    EXPECT_EQ(run.stderrText,
              "urg-info: laser-sim: the name does not resolve; a file of that name is here: for a "
              "serial port write ./laser-sim\n");
}

TEST(UrgInfoUsage, HelpGoesToStandardOutput) {
    InfoRun run = runInfo({"--help"});
    EXPECT_EQ(run.exitStatus, 0);
    ASSERT_FALSE(run.stdoutLines.empty());
    EXPECT_EQ(run.stdoutLines.front(), "Usage: urg-info [DEVICE]");
    EXPECT_EQ(run.stderrText, "");
}

TEST(UrgInfoUsage, TwoDevicesAreBadUsage) {
    InfoRun run = runInfo({"/dev/ttyACM0", "/dev/ttyACM1"});
    EXPECT_EQ(run.exitStatus, BAD_USAGE);
    EXPECT_EQ(run.stdoutLines, Lines());
    Lines errors = splitLines(run.stderrText);
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[0], "urg-info: one device at most, got 2: /dev/ttyACM0 and /dev/ttyACM1");
    EXPECT_EQ(errors[1], "Usage: urg-info [DEVICE]");
}

}  // namespace
