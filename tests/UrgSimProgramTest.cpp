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

#include "FileLines.h"
#include "PtyClient.h"
#include "SimProcess.h"
#include "UrgSimHelpers.h"

namespace fs = std::filesystem;
namespace scip = qrk::scip;
using namespace qrk::test;

namespace {

const std::string DATA_DIR = SIM_TEST_DATA_DIR;
constexpr int BAD_USAGE = 2;

// A folder of its own for each test, removed afterwards.
class ScratchDir {
  public:
    ScratchDir() {
        char pattern[] = "/tmp/urg-sim-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~ScratchDir() { fs::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) {
        result.push_back(text.substr(start));
    }
    return result;
}

// CPU time (user + system) the process has used so far, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            utime = std::stol(field);
        } else if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

}  // namespace

TEST(UrgSimProgram, ServesPpByteExactly) {
    for (auto [model, reply] :
         {std::pair{"A240", A240_PP_REPLY}, std::pair{"C270", C270_PP_REPLY}}) {
        Session session = startSession({"--model", model});
        ASSERT_SESSION(session);
        EXPECT_EQ(session.client->request("PP\n"), reply) << model;
    }
}

TEST(UrgSimProgram, StreamsAtTheModelPeriodUntilQt) {
    struct Case {
        const char* model;
        const char* command;
        std::size_t values;
        long periodMs;
        int fewestInOneSecond;
        int mostInOneSecond;
    };
    const Case cases[] = {{"A240", "MD0044072501000", 682, 100, 5, 12},
                          {"C270", "MD0000108001000", 1081, 25, 20, 42}};
    for (const Case& c : cases) {
        Session session = startSession({"--model", c.model});
        ASSERT_SESSION(session);
        std::string command = std::string(c.command) + "\n";
        EXPECT_EQ(session.client->request(command), std::string(c.command) + "\n00P\n\n");
        std::vector<scip::ParsedReply> scans = parseReplies(session.client->readFor(1s));
        EXPECT_GE(static_cast<int>(scans.size()), c.fewestInOneSecond) << c.model;
        EXPECT_LE(static_cast<int>(scans.size()), c.mostInOneSecond) << c.model;
        long previousMs = -1;
        for (const scip::ParsedReply& scan : scans) {
            ASSERT_TRUE(scan.reply) << c.model << ": " << scip::describe(scan.error);
            EXPECT_EQ(scan.reply->echo, c.command);
            EXPECT_EQ(scan.reply->status, "99");
            std::optional<scip::ScanData> data = scip::decodeScanBody(scan.reply->body, 3);
            ASSERT_TRUE(data);
            EXPECT_EQ(data->values.size(), c.values);
            if (previousMs >= 0) {
                // Whole scan periods apart: a scan's time stamp is where it began.
                EXPECT_GT(data->timestampMs, previousMs);
                EXPECT_EQ((data->timestampMs - previousMs) % c.periodMs, 0);
            }
            previousMs = data->timestampMs;
        }

        ASSERT_TRUE(session.client->send("QT\n"));
        std::string untilQt = session.client->readUntil(
            [](const std::string& got) { return got.find("QT\n00P\n\n") != std::string::npos; },
            2s);
        std::size_t qtReply = untilQt.find("QT\n00P\n\n");
        ASSERT_NE(qtReply, std::string::npos) << c.model;
        EXPECT_EQ(untilQt.substr(qtReply), "QT\n00P\n\n") << "scan data after QT's reply";
        EXPECT_EQ(session.client->readFor(std::chrono::milliseconds(3 * c.periodMs)), "")
            << c.model << ": the stream did not stop";
    }
}

TEST(UrgSimProgram, LogsEveryCommandAsReceived) {
    ScratchDir dir;
    const std::string log = dir / "commands.txt";
    Session session = startSession({"--log", log});
    ASSERT_SESSION(session);
    for (const char* command :
         {"PP\n", "VV\r", "II\r\n", "XX;tag 1\n", "MD0044\n", "GD0044072501\n"}) {
        ASSERT_TRUE(session.client->request(command)) << command;
    }
    EXPECT_EQ(readLines(log),
              (std::vector<std::string>{"PP", "VV", "II", "XX;tag 1", "MD0044", "GD0044072501"}));
    // A client that sends and leaves at once is recorded too.
    ASSERT_TRUE(session.client->send("QT\n"));
    session.client.reset();
    EXPECT_TRUE(waitForLine(log, "QT", 2s));
}

TEST(UrgSimProgram, LinkLeadsToThePtyWhileItRuns) {
    ScratchDir dir;
    const std::string link = dir / "ttySIM";
    fs::create_symlink("/nonexistent/old-sim", link);  // a stale link from an earlier run
    for (int stopSignal : {SIGTERM, SIGINT}) {
        std::unique_ptr<SimProcess> sim = SimProcess::start({"--link", link});
        ASSERT_TRUE(sim) << lastStartError();
        EXPECT_EQ(fs::read_symlink(link), sim->devicePath());
        std::unique_ptr<PtyClient> client = PtyClient::open(link);
        ASSERT_TRUE(client);
        EXPECT_EQ(client->request("PP\n"), A240_PP_REPLY);
        kill(sim->pid(), stopSignal);
        EXPECT_EQ(sim->waitForExit(3s), 0) << "signal " << stopSignal;
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "link left behind";
        EXPECT_EQ(sim->stderrText(), "");
    }
}

TEST(UrgSimProgram, LinkNeverReplacesAnOrdinaryFile) {
    ScratchDir dir;
    const std::string path = dir / "precious";
    std::ofstream(path) << "keep me\n";
    ProcessResult run = runProcess({simulatorPath(), "--link", path});
    EXPECT_EQ(run.exitStatus, BAD_USAGE);
    EXPECT_EQ(run.stdoutText, "");
    EXPECT_EQ(run.stderrText, "urg-sim: " + path + ": exists and is not a symlink; not replaced\n");
    EXPECT_EQ(readLines(path), std::vector<std::string>{"keep me"});
}

TEST(UrgSimProgram, ExecRunsTheCommandAgainstThePty) {
    ProcessResult run = runProcess({simulatorPath(), "--exec", "sh", "-c",
                                    "test -c \"$URG_DEVICE\" && echo \"$URG_DEVICE\"; exit 7"});
    EXPECT_EQ(run.exitStatus, 7);
    std::vector<std::string> printed = lines(run.stdoutText);
    ASSERT_EQ(printed.size(), 2u) << run.stdoutText;
    EXPECT_EQ(printed[0].rfind("/dev/pts/", 0), 0u);
    EXPECT_EQ(printed[1], printed[0]);

    EXPECT_EQ(runProcess({simulatorPath(), "--exec", "sh", "-c", "kill -KILL $$"}).exitStatus,
              128 + SIGKILL);

    ProcessResult missing = runProcess({simulatorPath(), "--exec", "/nonexistent/viewer"});
    EXPECT_EQ(missing.exitStatus, 127);
    EXPECT_EQ(missing.stderrText,
              "urg-sim: --exec /nonexistent/viewer: No such file or directory\n");
}

TEST(UrgSimProgram, StopSignalReachesTheExecCommand) {
    std::unique_ptr<SimProcess> sim = SimProcess::start({"--exec", "sleep", "30"});
    ASSERT_TRUE(sim) << lastStartError();
    EXPECT_EQ(sim->stop(5s), 128 + SIGTERM);  // sleep's status: killed by the forwarded SIGTERM
}

TEST(UrgSimProgram, ReplayServesTheFileAtExactSteps) {
    struct Reading {
        int a240Step;
        int c270Step;
        long rangeMm;
    };
    // sim-replay-steps.txt, each angle's step worked out as AFRT + round(angle * ARES / 360).
    const Reading readings[] = {{384, 540, 850},  {640, 900, 1000},  {128, 180, 2000},
                                {44, 62, 19},     {725, 1020, 5601}, {512, 720, 20},
                                {256, 360, 5600}, {414, 582, 1234}};
    for (const char* model : {"A240", "C270"}) {
        Session session =
            startSession({"--model", model, "--replay", DATA_DIR + "/sim-replay-steps.txt"});
        ASSERT_SESSION(session);
        bool a240 = std::string(model) == "A240";
        std::vector<long> expected(a240 ? 769 : 1081, 1);
        for (const Reading& reading : readings) {
            expected[static_cast<std::size_t>(a240 ? reading.a240Step : reading.c270Step)] =
                reading.rangeMm;
        }
        EXPECT_EQ(session.client->request("BM\n"), "BM\n00P\n\n");
        std::string request = a240 ? "GD0000076800\n" : "GD0000108000\n";
        for (int scan = 0; scan < 2; ++scan) {
            std::optional<std::string> reply = session.client->request(request);
            ASSERT_TRUE(reply);
            scip::ParsedReply parsed = scip::parseReply(*reply);
            ASSERT_TRUE(parsed.reply) << scip::describe(parsed.error);
            std::optional<scip::ScanData> data = scip::decodeScanBody(parsed.reply->body, 3);
            ASSERT_TRUE(data);
            EXPECT_EQ(data->values, expected) << model;
        }
        EXPECT_EQ(session.sim->stderrText(), "");
    }
}

TEST(UrgSimProgram, ReplayWarnsOnceAboutSkippedReadings) {
    const std::string file = DATA_DIR + "/sim-replay-outside.txt";
    Session session = startSession({"--replay", file});
    ASSERT_SESSION(session);
    EXPECT_EQ(session.sim->stderrText(),
              "urg-sim: warning: " + file +
                  ": 2 reading(s) outside steps 0..725 skipped, the first at line 3\n");
}

TEST(UrgSimProgram, RefusesReplayFilesWithoutReadings) {
    struct Case {
        std::string file;
        std::string error;
    };
    const Case cases[] = {
        {DATA_DIR + "/sim-replay-malformed.txt",
         ":3: expected an angle in degrees and a range in mm, got 'zero 1000'"},
        {DATA_DIR + "/sim-replay-empty.txt", ": no readings (expected lines 'angleDeg rangeMm')"},
        {DATA_DIR + "/no-such-file.txt", ": No such file or directory"},
    };
    for (const Case& c : cases) {
        ProcessResult run = runProcess({simulatorPath(), "--replay", c.file});
        EXPECT_EQ(run.exitStatus, BAD_USAGE) << c.file;
        EXPECT_EQ(run.stdoutText, "");
        EXPECT_EQ(run.stderrText, "urg-sim: " + c.file + c.error + "\n");
    }
}

TEST(UrgSimProgram, HelpAndBadOptions) {
    ProcessResult help = runProcess({simulatorPath(), "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.stdoutText.rfind("Usage: urg-sim [OPTIONS] [--exec CMD [ARGS...]]\n", 0), 0u);
    EXPECT_NE(help.stdoutText.find("unplug-after=N"), std::string::npos);
    EXPECT_EQ(help.stderrText, "");

    const std::vector<std::string> badCommandLines[] = {
        {"--model", "Z9"}, {"--fault", "bad-sum=2"}, {"--seed", "x"}, {"--bogus"}, {"--log"}};
    for (const std::vector<std::string>& arguments : badCommandLines) {
        std::vector<std::string> argv{simulatorPath()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ProcessResult run = runProcess(argv);
        EXPECT_EQ(run.exitStatus, BAD_USAGE) << arguments[0];
        EXPECT_EQ(run.stdoutText, "");
        EXPECT_EQ(lines(run.stderrText).size(), 1u) << run.stderrText;
        EXPECT_NE(run.stderrText.find(arguments[0]), std::string::npos) << run.stderrText;
    }
}

// A real sensor keeps streaming when its client dies; the next client meets
// the stale bytes. Meanwhile the simulator must wait without using the CPU.
TEST(UrgSimProgram, NextClientMeetsTheStreamTheLastOneLeft) {
    Session session = startSession({});
    ASSERT_SESSION(session);
    EXPECT_EQ(session.client->request("MD0044072501000\n"), "MD0044072501000\n00P\n\n");
    session.client.reset();

    long before = cpuTicks(session.sim->pid());
    // A window of wall time to measure CPU use over, with no client at all.
    std::this_thread::sleep_for(1s);
    long used = cpuTicks(session.sim->pid()) - before;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 5) << "the simulator spins while no client is there";

    std::unique_ptr<PtyClient> next = PtyClient::open(session.sim->devicePath());
    ASSERT_TRUE(next);
    std::string stale = next->readFor(200ms);
    EXPECT_GT(stale.size(), 4000u) << "no stale scans queued";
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
        int flag = -1;
        ioctl(client.fd(), TIOCGEXCL, &flag);
        return flag;
    };
    ASSERT_EQ(ioctl(session.client->fd(), TIOCEXCL), 0);
    std::unique_ptr<PtyClient> second = PtyClient::open(session.sim->devicePath());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->request("PP\n"), A240_PP_REPLY);
    EXPECT_EQ(exclusive(*second), 1) << "cleared while its client still has the port";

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
        next.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(flag, 0) << "the next client would be refused";
}
