// SPDX-License-Identifier: Apache-2.0
// urg-sim as a user runs it: the built program over a real pseudo-terminal.

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CaseName.h"
#include "FileLines.h"
#include "PtyClient.h"
#include "ScratchFolder.h"
#include "SimProcess.h"
#include "UrgSimHelpers.h"

namespace fs = std::filesystem;
namespace scip = qrk::scip;
using namespace qrk::test;

namespace {

using qrk::test::operator<<;

// Runs the built simulator as a child process and checks what a client on its pseudo-terminal
// receives, what the program prints and the status it exits with. Tests that talk to a live
// simulator mostly begin with startSession and ASSERT_SESSION, then send commands through the
// client. Those whose command line ends by itself use runProcess and compare exit status, standard
// output and standard error. Tables of cases feed the parameterised suites. BAD_USAGE is the
// status expected when a command line or a replay file is refused.
constexpr int BAD_USAGE = 2;

class UrgSimProgramModel : public ::testing::TestWithParam<ModelCase> {};

}  // namespace

TEST_P(UrgSimProgramModel, ServesPpByteExactly) {
    Session session = startSession({"--model", GetParam().model});
    ASSERT_SESSION(session);
    // An absent reply is an empty optional, which equals no string, so a timeout fails here
    // without being dereferenced.
    EXPECT_EQ(session.client->request("PP\n"), GetParam().ppReply);
}

// The accepted counts run from half the nominal rate to a little above it: a 100 ms period gives
// about 10 scans in a second, accepted from 5 to 12, and 25 ms gives about 40, accepted from 20 to
// 42.
TEST_P(UrgSimProgramModel, StreamsAtTheModelPeriodUntilQt) {
    const ModelCase& c = GetParam();
    Session session = startSession({"--model", c.model});
    ASSERT_SESSION(session);
    std::string command = std::string(c.command) + "\n";
    EXPECT_EQ(session.client->request(command), std::string(c.command) + "\n00P\n\n");
    // The read ends after a fixed time and may cut a reply in two. Only blocks whose closing empty
    // line has arrived are parsed; the rest of a cut one comes in with the bytes read after QT.
    std::vector<scip::ParsedReply> scans = parseReplies(session.client->readFor(1s));
    EXPECT_GE(static_cast<int>(scans.size()), c.fewestInOneSecond);
    EXPECT_LE(static_cast<int>(scans.size()), c.mostInOneSecond);
    // -1 marks that no scan has been seen yet, so the first stamp is compared with nothing, while
    // a stamp of 0 still counts as a previous one.
    long previousMs = -1;
    for (const scip::ParsedReply& scan : scans) {
        ASSERT_TRUE(scan.ok()) << scip::describe(scan.failure());
        EXPECT_EQ(scan->echo, c.command);
        EXPECT_EQ(scan->status, "99");
        std::optional<scip::ScanData> data = scip::decodeScanBody(scan->body, 3);
        ASSERT_TRUE(data);
        // The count follows from the steps in the command: 44 to 725 is 682 values, 0 to 1080 is
        // 1081.
        EXPECT_EQ(data->values.size(), c.values);
        if (previousMs >= 0) {
            // Whole scan periods apart: a scan's time stamp is where it began.
            EXPECT_GT(data->timestampMs, previousMs);
            // The remainder is checked, not the distance itself, so a skipped scan is accepted: at
            // 25 ms, stamps 50 ms apart pass and stamps 30 ms apart fail.
            EXPECT_EQ((data->timestampMs - previousMs) % c.periodMs, 0);
        }
        previousMs = data->timestampMs;
    }

    ASSERT_TRUE(session.client->send("QT\n"));
    // Scan data already on its way may precede the reply to QT, so the reply is searched for
    // anywhere in the bytes.
    std::string untilQt = session.client->readUntil(
        [](const std::string& got) { return got.find("QT\n00P\n\n") != std::string::npos; }, 2s);
    std::size_t qtReply = untilQt.find("QT\n00P\n\n");
    ASSERT_NE(qtReply, std::string::npos);
    // Taking everything from the reply to the end makes any byte that follows it a failure.
    EXPECT_EQ(untilQt.substr(qtReply), "QT\n00P\n\n") << "scan data after QT's reply";
    // Three periods of silence, 300 ms for the A240 and 75 ms for the C270, are long enough for a
    // stream still running to show itself.
    EXPECT_EQ(session.client->readFor(std::chrono::milliseconds(3 * c.periodMs)), "")
        << "the stream did not stop";
}

TEST_P(UrgSimProgramModel, ReplayServesTheFileAtExactSteps) {
    const ModelCase& c = GetParam();
    Session session = startSession({"--model", c.model, "--replay", REPLAY_STEPS_FILE});
    ASSERT_SESSION(session);
    const std::vector<long> expected = replayStepRangesMm(std::string(c.model) == "A240");
    // BM switches the laser on, which GD needs before it can return a measurement.
    EXPECT_EQ(session.client->request("BM\n"), "BM\n00P\n\n");
    // The second pass shows that a snapshot is not used up by the first scan.
    for (int scan = 0; scan < 2; ++scan) {
        std::optional<std::string> reply = session.client->request(c.wholeScanRequest);
        ASSERT_TRUE(reply);
        scip::ParsedReply parsed = scip::parseReply(*reply);
        ASSERT_TRUE(parsed.ok()) << scip::describe(parsed.failure());
        std::optional<scip::ScanData> data = scip::decodeScanBody(parsed->body, 3);
        ASSERT_TRUE(data);
        // Every step without a reading must hold the no-echo code 1. Ranges just beyond the
        // model's own limits are expected unchanged: 19 and 5601 for the A240, whose PP reply
        // gives DMIN 20 and DMAX 5600.
        EXPECT_EQ(data->values, expected);
    }
    EXPECT_EQ(session.sim->stderrText(), "");
}

INSTANTIATE_TEST_SUITE_P(Models, UrgSimProgramModel, ::testing::ValuesIn(MODEL_CASES),
                         [](const auto& param) { return std::string(param.param.model); });

TEST(UrgSimProgram, LogsEveryCommandAsReceived) {
    ScratchFolder folder("urg-sim-test");
    const std::string log = folder.path() + "/commands.txt";
    Session session = startSession({"--log", log});
    ASSERT_SESSION(session);
    // The commands end in LF, CR or CR LF, and none of these may reach the log or add an empty
    // line to it. An unknown command and a truncated MD are there because they must be logged as
    // well.
    for (const char* command :
         {"PP\n", "VV\r", "II\r\n", "XX;tag 1\n", "MD0044\n", "GD0044072501\n"}) {
        // Waiting for a reply to each command, whatever its status, means the simulator has
        // handled them all before the log is read.
        ASSERT_TRUE(session.client->request(command)) << command;
    }
    EXPECT_EQ(readLines(log),
              (std::vector<std::string>{"PP", "VV", "II", "XX;tag 1", "MD0044", "GD0044072501"}));
    // A client that sends and leaves at once is recorded too.
    ASSERT_TRUE(session.client->send("QT\n"));
    session.client.reset();
    // The client has gone without reading a reply, so nothing tells when QT was handled; the log
    // is watched for up to two seconds instead.
    EXPECT_TRUE(waitForLine(log, "QT", 2s));
}

namespace {

class UrgSimProgramStop : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(UrgSimProgramStop, LinkLeadsToThePtyWhileItRuns) {
    const int stopSignal = GetParam();
    ScratchFolder folder("urg-sim-test");
    const std::string link = folder.path() + "/ttySIM";
    fs::create_symlink("/nonexistent/old-sim", link);  // a stale link from an earlier run
    std::unique_ptr<SimProcess> sim = SimProcess::start({"--link", link});
    ASSERT_TRUE(sim) << lastStartError();
    // The target must be the new device, which shows that the stale link was replaced and not
    // followed.
    EXPECT_EQ(fs::read_symlink(link), sim->devicePath());
    std::unique_ptr<PtyClient> client = PtyClient::open(link);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->request("PP\n"), A240_PP_REPLY);
    kill(sim->pid(), stopSignal);
    EXPECT_EQ(sim->waitForExit(3s), 0);
    // symlink_status looks at the link itself. Following it would report a link left behind as
    // absent once its pseudo-terminal is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "link left behind";
    EXPECT_EQ(sim->stderrText(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, UrgSimProgramStop, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& param) {
                             // sigabbrev_np, a GNU extension, returns the name without its prefix:
                             // SIGTERM gives TERM, so the case is named SIGTERM.
                             return std::string("SIG") + sigabbrev_np(param.param);
                         });

TEST(UrgSimProgram, LinkNeverReplacesAnOrdinaryFile) {
    ScratchFolder folder("urg-sim-test");
    const std::string path = folder.path() + "/precious";
    std::ofstream(path) << "keep me\n";
    ProcessResult run = runProcess({simulatorPath(), "--link", path});
    EXPECT_EQ(run.exitStatus, BAD_USAGE);
    EXPECT_EQ(run.stdoutText, "");
    EXPECT_EQ(run.stderrText, "urg-sim: " + path + ": exists and is not a symlink; not replaced\n");
    EXPECT_EQ(readLines(path), std::vector<std::string>{"keep me"});
}

TEST(UrgSimProgram, ExecRunsTheCommandAgainstThePty) {
    // The child shell expands URG_DEVICE. It exits with 7 whether or not the device test succeeds,
    // so a bad device shows as missing output, not as another status.
    ProcessResult run = runProcess({simulatorPath(), "--exec", "sh", "-c",
                                    "test -c \"$URG_DEVICE\" && echo \"$URG_DEVICE\"; exit 7"});
    EXPECT_EQ(run.exitStatus, 7);
    // The command's standard output alone: urg-sim prints no line of its own there.
    std::vector<std::string> printed = splitLines(run.stdoutText);
    ASSERT_EQ(printed.size(), 1u) << run.stdoutText;
    EXPECT_EQ(printed[0].rfind("/dev/pts/", 0), 0u);

    // The shell kills itself, and the status follows the shells' convention of 128 plus the signal
    // number: 128 + 9 = 137.
    EXPECT_EQ(runProcess({simulatorPath(), "--exec", "sh", "-c", "kill -KILL $$"}).exitStatus,
              128 + SIGKILL);

    ProcessResult missing = runProcess({simulatorPath(), "--exec", "/nonexistent/viewer"});
    // 127 is the status shells give for a command that is not found.
    EXPECT_EQ(missing.exitStatus, 127);
    EXPECT_EQ(missing.stderrText,
              "urg-sim: --exec /nonexistent/viewer: No such file or directory\n");
}

TEST(UrgSimProgram, StopSignalReachesTheExecCommand) {
    std::unique_ptr<SimProcess> sim = SimProcess::start({"--exec", "sleep", "30"});
    ASSERT_TRUE(sim) << lastStartError();
    // The limit of 5 s is well below sleep's 30 s, so the command cannot pass by ending on its
    // own. The status is 128 + 15 = 143.
    EXPECT_EQ(sim->stop(5s), 128 + SIGTERM);  // sleep's status: killed by the forwarded SIGTERM
}

TEST(UrgSimProgram, ReplayWarnsOnceAboutSkippedReadings) {
    const std::string file = SIM_DATA_DIR + "/sim-replay-outside.txt";
    Session session = startSession({"--replay", file});
    ASSERT_SESSION(session);
    // Standard error is compared whole, so a second warning, or one line for each skipped reading,
    // would fail.
    EXPECT_EQ(session.sim->stderrText(),
              "urg-sim: warning: " + file +
                  ": 2 reading(s) outside steps 0..725 skipped, the first at line 4\n");
}

namespace {

// The error text brings its own leading colon, because a line number may follow the path directly,
// as in PATH:4: and then the message.
struct BadReplayCase {
    const char* name;
    const char* file;   // in tests/data
    const char* error;  // after the file's path
};

const BadReplayCase BAD_REPLAY_CASES[] = {
    {"Malformed", "sim-replay-malformed.txt",
     ":4: expected an angle in degrees and a range in mm, got 'zero 1000'"},
    {"Empty", "sim-replay-empty.txt", ": no readings (expected lines 'angleDeg rangeMm')"},
    {"Missing", "no-such-file.txt", ": No such file or directory"},
};

class UrgSimProgramBadReplay : public ::testing::TestWithParam<BadReplayCase> {};

}  // namespace

TEST_P(UrgSimProgramBadReplay, RefusesTheFileWithOneLine) {
    const std::string file = SIM_DATA_DIR + "/" + GetParam().file;
    ProcessResult run = runProcess({simulatorPath(), "--replay", file});
    EXPECT_EQ(run.exitStatus, BAD_USAGE);
    EXPECT_EQ(run.stdoutText, "");
    EXPECT_EQ(run.stderrText, "urg-sim: " + file + GetParam().error + "\n");
}

INSTANTIATE_TEST_SUITE_P(Files, UrgSimProgramBadReplay, ::testing::ValuesIn(BAD_REPLAY_CASES),
                         qrk::test::CaseName());

TEST(UrgSimProgram, HelpGoesToStdout) {
    ProcessResult help = runProcess({simulatorPath(), "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    // rfind with position 0 matches only at the very start, so the usage line must come first; the
    // rest of the help is free to change apart from the option looked for below.
    EXPECT_EQ(help.stdoutText.rfind("Usage: urg-sim [OPTIONS] [--exec CMD [ARGS...]]\n", 0), 0u);
    EXPECT_NE(help.stdoutText.find("unplug-after=N"), std::string::npos);
    EXPECT_EQ(help.stderrText, "");
}

namespace {

// The first argument must be the option at fault, since the test looks for that text in the error
// line.
struct BadOptionCase {
    const char* name;
    std::vector<std::string> arguments;
};

// MissingValue stops after an option that needs a value and Unknown names no real option; the
// others give a real option a value it must refuse.
const BadOptionCase BAD_OPTION_CASES[] = {
    {"Model", {"--model", "Z9"}},
    {"Fault", {"--fault", "bad-sum=2"}},
    {"Seed", {"--seed", "x"}},
    {"Unknown", {"--bogus"}},
    {"MissingValue", {"--log"}},
    {"ClockOffset", {"--clock-offset", "-5"}},
    {"ClockDrift", {"--clock-drift", "2e5"}},
    {"SendJitter", {"--send-jitter", "-0.5"}},
};

class UrgSimProgramBadOption : public ::testing::TestWithParam<BadOptionCase> {};

}  // namespace

TEST_P(UrgSimProgramBadOption, ExitsWithOneLineNamingIt) {
    const std::vector<std::string>& arguments = GetParam().arguments;
    std::vector<std::string> argv{simulatorPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessResult run = runProcess(argv);
    EXPECT_EQ(run.exitStatus, BAD_USAGE);
    EXPECT_EQ(run.stdoutText, "");
    EXPECT_EQ(splitLines(run.stderrText).size(), 1u) << run.stderrText;
    EXPECT_NE(run.stderrText.find(arguments[0]), std::string::npos) << run.stderrText;
}

INSTANTIATE_TEST_SUITE_P(CommandLines, UrgSimProgramBadOption,
                         ::testing::ValuesIn(BAD_OPTION_CASES), qrk::test::CaseName());

// A real sensor keeps streaming when its client dies; the next client meets
// the stale bytes. Meanwhile the simulator must wait without using the CPU.
TEST(UrgSimProgram, NextClientMeetsTheStreamTheLastOneLeft) {
    Session session = startSession({});
    ASSERT_SESSION(session);
    EXPECT_EQ(session.client->request("MD0044072501000\n"), "MD0044072501000\n00P\n\n");
    // The client leaves without sending QT, so the stream is still switched on during the
    // measurement that follows.
    session.client.reset();

    const CoreShareWatch processor(session.sim->pid());
    // A window of wall time to measure CPU use over, with no client at all.
    std::this_thread::sleep_for(1s);
    // Over about one second this allows some 200 ms of processor time. If the process cannot be
    // read the share is 1, so a simulator that has died fails here too.
    EXPECT_LT(processor.sinceStart(), WAITING_CORE_SHARE)
        << "the simulator spins while no client is there";

    std::unique_ptr<PtyClient> next = PtyClient::open(session.sim->devicePath());
    ASSERT_TRUE(next);
    std::string stale = next->readFor(200ms);
    // One scan of 682 values at three characters each takes more than 2046 bytes, so this asks for
    // nearly two scans at least.
    EXPECT_GT(stale.size(), 4000u) << "no stale scans queued";
    // The b is the checksum of the status 99: 57 + 57 = 114, its low six bits are 50, and 50 + 48
    // = 98 is the letter b.
    EXPECT_NE(stale.find("MD0044072501000\n99b\n"), std::string::npos);
    ASSERT_TRUE(next->send("QT\n"));
    std::string rest = next->readUntil(
        [](const std::string& got) { return got.find("QT\n00P\n\n") != std::string::npos; }, 2s);
    EXPECT_NE(rest.find("QT\n00P\n\n"), std::string::npos);
}

// A real port forgets exclusive use (TIOCEXCL) at its last close; a pty keeps
// it while the master is open, so urg-sim clears it when the last client goes.
// Read back with TIOCGEXCL, since root (as in CI) is never refused anyway.
TEST(UrgSimProgram, ExclusiveUseEndsWithTheLastClient) {
    Session session = startSession({});
    ASSERT_SESSION(session);
    auto exclusive = [](const PtyClient& client) {
        // A failed ioctl leaves -1, which matches neither the 1 nor the 0 expected below.
        int flag = -1;
        ioctl(client.fd(), TIOCGEXCL, &flag);
        return flag;
    };
    ASSERT_EQ(ioctl(session.client->fd(), TIOCEXCL), 0);
    std::unique_ptr<PtyClient> second = PtyClient::open(session.sim->devicePath());
    ASSERT_TRUE(second);
    // The exchange makes the simulator do some work while both clients are open, before the flag
    // is read back.
    EXPECT_EQ(second->request("PP\n"), A240_PP_REPLY);
    EXPECT_EQ(exclusive(*second), 1) << "cleared while its client still has the port";

    // The second client closes first, so the one that set the flag is the last to go.
    second.reset();
    session.client.reset();  // the client that set it goes without clearing it
    // The simulator learns of the closes a moment later; a client that opens
    // the port before that finds it still taken and tries again, as a person
    // would. Every close of ours is another chance for the simulator to see
    // the port free.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int flag = -1;
    while (std::chrono::steady_clock::now() < giveUp) {
        std::unique_ptr<PtyClient> next = PtyClient::open(session.sim->devicePath());
        ASSERT_TRUE(next);
        EXPECT_EQ(next->request("PP\n"), A240_PP_REPLY);
        flag = exclusive(*next);
        if (flag == 0) {
            break;
        }
        // Closing before the pause leaves the port without a client for those 20 ms. Left to the
        // end of the loop body, the close would come after the sleep and the next open would
        // follow almost at once.
        next.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(flag, 0) << "the next client would be refused";
}
