// SPDX-License-Identifier: Apache-2.0
// urg-sim --replay FILE.mcap and the files it is given: one cut short plays
// its whole scans and says so once, one without what a replay needs is a
// one-line error at start (status 2), options that do not fit the file's
// kind too; and the library on the other end: a recording of a live session
// played and recorded again has the same raw bytes, and a loop is a restart
// of the sensor's clock.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <urg/Sensor.h>

#include "CaseName.h"
#include "ScipCodec.h"
#include "SensorParameters.h"
#include "UrgSimReplayHelpers.h"

namespace qrk::test {
namespace {

using qrk::test::operator<<;

// Writes recordings to a scratch folder, has the simulator play them and compares what arrives
// with the content kept in memory. The content is either synthesized or recorded from a live
// simulator, and damaged files are made by changing the bytes of a good one. Playable files go
// through startReplay and are read by a plain client or by the library's Sensor. Files and options
// that must be refused go through runProcess, which yields the exit status and the error line to
// compare.
constexpr int BAD_USAGE = 2;
constexpr int SCANS = 30;

// gtest builds a new fixture for each test, so each has its own folder object and the default file
// name can be used again in the next test.
class UrgSimReplayFile : public testing::Test {
  protected:
    // Writes the content and returns the file's path. An empty text from writeRecording means
    // success; EXPECT is used because ASSERT can't leave a function that returns a value. A test
    // that needs two recordings at once must give them different names, as both go to the same
    // folder.
    std::string write(const RecordingContent& content, const std::string& name = "session.mcap") {
        const std::string path = folder_.path() + "/" + name;
        EXPECT_EQ(writeRecording(path, content), "");
        return path;
    }

    ScratchFolder folder_{"urg-sim-replay-file"};
};

TEST_F(UrgSimReplayFile, FileCutShortPlaysItsWholeScansAndSaysSoOnce) {
    const RecordingContent recording = synthesizedRecording("C270", SCANS);
    const std::string whole = contentsOf(write(recording));
    const std::string path = folder_.path() + "/cut.mcap";
    // Keeps the first two thirds of the bytes. The temporary stream closes at the end of the
    // statement, so the file is complete on disk before it is read below.
    std::ofstream(path, std::ios::binary)
        .write(whole.data(), static_cast<long>(whole.size() * 2 / 3));
    std::string error;
    // The expected number of scans is taken from the cut file itself, because where the cut falls
    // among the scans depends on the file's layout.
    std::optional<std::vector<RawMessage>> kept = rawMessagesOf(path, &error);
    ASSERT_TRUE(kept) << error;
    // Both bounds are needed for the test to mean anything: the cut must leave some scans and lose
    // some.
    ASSERT_GT(kept->size(), 0u);
    ASSERT_LT(kept->size(), static_cast<std::size_t>(SCANS));

    ReplaySession session = startReplay(path, {});
    ASSERT_REPLAY(session);
    EXPECT_EQ(session.client->request(recording.streamCommand + "\n"),
              recording.streamCommand + "\n00P\n\n");
    // Asks for one scan more than the file holds, so that a surplus scan would show in the size
    // check.
    std::vector<ArrivedScan> arrived = readScans(*session.client, kept->size() + 1, 500ms);
    ASSERT_EQ(arrived.size(), kept->size());
    for (std::size_t i = 0; i < arrived.size(); ++i) {
        EXPECT_EQ(arrived[i].reply, recording.scans[i].reply) << "scan " << i;
    }
    // The number of bytes stands between the two parts and is left open, so the warning is matched
    // by its start and its end.
    const std::string warningStart = "urg-sim: warning: " + path + ": cut short after ";
    const std::string warningEnd = " bytes (its recorder did not close it); playing its " +
                                   std::to_string(kept->size()) + " scans whole\n";
    const std::string stderrText = session.sim->stderrText();
    const std::size_t at = stderrText.find(warningStart);
    ASSERT_EQ(at, 0u) << stderrText;
    EXPECT_NE(stderrText.find(warningEnd), std::string::npos) << stderrText;
    // The search resumes behind the start of the first warning, so a hit means a second one.
    EXPECT_EQ(stderrText.find("warning", at + 1 + warningStart.size()), std::string::npos)
        << stderrText;
}

TEST_F(UrgSimReplayFile, FileDamagedPartwayPlaysTheScansBeforeTheDamage) {
    const RecordingContent recording = synthesizedRecording("C270", SCANS);
    std::string bytes = contentsOf(write(recording));
    // A byte in the middle of a chunk two thirds into the file: its CRC no longer fits.
    std::size_t chunk = 0;
    // Walks the MCAP records. The file opens with 8 bytes of magic, and a record is a one-byte
    // opcode, an 8-byte length and the content: a record at 8 with length 100 is followed by one
    // at 8 + 9 + 100 = 117. After the last record just the 8 closing magic bytes remain, too few
    // for a header, and the loop ends.
    for (std::size_t at = 8; at + 9 <= bytes.size();) {
        std::uint64_t length = 0;
        for (int i = 0; i < 8; ++i) {
            // The length is little-endian. Without the cast to uint8_t a byte from 0x80 up could
            // be sign-extended, where char is signed, and spoil the higher bytes.
            length |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[at + 1 + i]))
                      << (8 * i);
        }
        // Opcode 6 is a chunk. The first one that begins past two thirds of the file is taken, so
        // scans remain before it.
        if (bytes[at] == '\x06' && at > bytes.size() * 2 / 3) {
            chunk = at + 9 + length / 2;
            break;
        }
        at += 9 + length;
    }
    // Offset 0 lies in the opening magic, so it can stand for no chunk found.
    ASSERT_NE(chunk, 0u);
    // One bit changes and no length does, so the records still follow each other as before.
    bytes[chunk] ^= 0x20;
    const std::string damaged = folder_.path() + "/damaged.mcap";
    std::ofstream(damaged, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));

    ReplaySession session = startReplay(damaged, {});
    ASSERT_REPLAY(session);
    const std::string stderrText = session.sim->stderrText();
    const std::string start =
        "urg-sim: warning: " + damaged + ": damaged (a chunk whose CRC is wrong at offset ";
    ASSERT_EQ(stderrText.rfind(start, 0), 0u) << stderrText;
    const std::size_t playing = stderrText.find("); playing the ");
    ASSERT_NE(playing, std::string::npos) << stderrText;
    // "); playing the " is 15 characters long, so the number starts there; stoi stops at the space
    // behind it.
    const int kept = std::stoi(stderrText.substr(playing + 15));
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, SCANS);
    // Compared to the end of the text, so nothing may be printed after this warning.
    EXPECT_EQ(stderrText.substr(stderrText.find(" scans before", playing)),
              " scans before the damage\n");
    EXPECT_EQ(session.client->request(recording.streamCommand + "\n"),
              recording.streamCommand + "\n00P\n\n");
    // The count the warning announced must be the count played; the one extra scan asked for would
    // reveal more.
    std::vector<ArrivedScan> arrived = readScans(*session.client, kept + 1, 500ms);
    ASSERT_EQ(arrived.size(), static_cast<std::size_t>(kept));
    for (std::size_t i = 0; i < arrived.size(); ++i) {
        EXPECT_EQ(arrived[i].reply, recording.scans[i].reply) << "scan " << i;
    }
}

// The PP reply of `content` with its SCAN line saying `rpm`.
void setMotorSpeed(RecordingContent& content, const std::string& rpm) {
    std::string& reply = content.parameterReply;
    const std::size_t line = reply.find("\nSCAN:") + 1;
    reply.replace(line, reply.find('\n', line) - line,
                  qrk::scip::fieldLine(qrk::scip::MOTOR_SPEED_FIELD, rpm));
}

struct MissingCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything.
    void (*leaveOut)(RecordingContent& content);
    const char* error;  // after "urg-sim: PATH: "
};

const MissingCase MISSING_CASES[] = {
    {"RawChannel", [](RecordingContent& c) { c.withRawChannel = false; },
     "no /scan/scip channel (std_msgs/msg/UInt8MultiArray in cdr, or message encoding scip2), the "
     "scan replies as received that a replay plays; is it a recording of urg-record?"},
    {"PpAttachment",
     [](RecordingContent& c) {
         c.attachments = {"VV", "II"};
     },
     "no PP attachment (the sensor's replies, which a replay answers with)"},
    {"EveryAttachment", [](RecordingContent& c) { c.attachments = {}; },
     "no VV, PP and II attachments (the sensor's replies, which a replay answers with)"},
    {"StreamCommand", [](RecordingContent& c) { c.withStreamCommand = false; },
     "names no stream command (stream_command in the /scan/scip channel's metadata or in the "
     "sensor metadata)"},
    {"Scans", [](RecordingContent& c) { c.scans.clear(); }, "no whole scan on /scan/scip to play"},
    {"PpFields", [](RecordingContent& c) { c.parameterReply = "PP\n00P\n\n"; },
     "its PP reply has no number in DMIN"},
    // A period of 0 us, which urg-sim once divided by.
    {"MotorFasterThanAnySensor", [](RecordingContent& c) { setMotorSpeed(c, "60000001"); },
     "its PP reply gives a motor speed (SCAN) of 60000001 rpm; a sensor turns at 60 to 6000"},
    // What the file says is shown escaped: it cannot forge a line or move the cursor.
    {"StreamCommandWithEscapes",
     [](RecordingContent& c) { c.streamCommand = "MD\x1b[2J\nurg-sim: all is well"; },
     "its stream command 'MD\\x1b[2J\\nurg-sim: all is well' is no MD, MS, ME, ND or NE"},
    {"MotorStopped", [](RecordingContent& c) { setMotorSpeed(c, "0"); },
     "its PP reply gives a motor speed (SCAN) of 0 rpm; a sensor turns at 60 to 6000"},
};

// WithParamInterface adds the parameter to a fixture that already derives from testing::Test;
// TestWithParam would bring in a second Test base.
class UrgSimReplayMissing : public UrgSimReplayFile,
                            public testing::WithParamInterface<MissingCase> {};

TEST_P(UrgSimReplayMissing, FailsAtStartWithOneLine) {
    // Made anew for each case, so what one case leaves out does not carry over to the next.
    RecordingContent content = synthesizedRecording("A240", 5);
    GetParam().leaveOut(content);
    const std::string path = write(content);
    ProcessResult run = runProcess({simulatorPath(), "--replay", path});
    EXPECT_EQ(run.exitStatus, BAD_USAGE);
    EXPECT_EQ(run.stdoutText, "");
    EXPECT_EQ(run.stderrText, "urg-sim: " + path + ": " + GetParam().error + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, UrgSimReplayMissing, testing::ValuesIn(MISSING_CASES), CaseName());

// A FIFO would block the open for ever, with the stop signals blocked; a
// folder is no file either.
TEST_F(UrgSimReplayFile, ANonRegularFileIsRefusedAtOnce) {
    const std::string fifo = folder_.path() + "/pipe.mcap";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, folder_.path()}) {
        ProcessResult run = runProcess({simulatorPath(), "--replay", path});
        EXPECT_FALSE(run.timedOut) << path;
        EXPECT_EQ(run.exitStatus, BAD_USAGE) << path;
        EXPECT_EQ(run.stderrText, "urg-sim: " + path +
                                      ": not a regular file (--replay plays a snapshot or a "
                                      "recording)\n");
    }
}

TEST_F(UrgSimReplayFile, OptionsThatDoNotFitTheFileFailAtStart) {
    const std::string recording = write(synthesizedRecording("A240", 5));
    const std::string snapshot = folder_.path() + "/data-001.txt";
    std::ofstream(snapshot) << "0 1000\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const Case cases[] = {
        {{"--speed", "2"}, "--speed: plays a recording; use it with --replay FILE.mcap"},
        {{"--replay", snapshot, "--loop"},
         "--loop: " + snapshot +
             " is a snapshot, which has no pace; --loop plays a recording (an MCAP file)"},
        {{"--replay", recording, "--model", "C270"},
         "--model: " + recording +
             " is a recording, which plays the sensor, its stamps and its times as recorded"},
        {{"--replay", recording, "--truth-log", folder_.path() + "/truth.txt"},
         "--truth-log: " + recording +
             " is a recording, which plays the sensor, its stamps and its times as recorded"},
        {{"--replay", recording, "--start", "0.5"},
         "--start: " + recording + " has scans for only 0.402 s after its first one"},
        {{"--replay", recording, "--speed", "0"},
         "--speed '0': expected a factor of the recorded pace from 0.01 to 100, e.g. 2 or 0.5"},
        {{"--replay", recording, "--start", "-1"},
         "--start '-1': expected seconds into the recording, from 0 to 31622400, e.g. 12 or 2.5"},
        {{"--replay", snapshot, "--bit-rate", "38400"},
         "--bit-rate 38400: the A240 has no such rate (C270, C270F and C270E have 38400; see "
         "urg-sim "
         "--help)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{simulatorPath()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ProcessResult run = runProcess(argv);
        EXPECT_EQ(run.exitStatus, BAD_USAGE) << c.error;
        EXPECT_EQ(run.stderrText, "urg-sim: " + c.error + "\n");
    }
    // A recording's sensor is no model of the simulator's: any rate goes.
    EXPECT_TRUE(SimProcess::start({"--replay", recording, "--bit-rate", "38400"}))
        << lastStartError();
}

// A live session read by the library, played, and read by the library again.
TEST_F(UrgSimReplayFile, RecordingAReplayGivesTheSameRawBytes) {
    std::string error;
    // Declared outside the block so that the recording outlives the simulator and the sensor it
    // came from.
    std::optional<RecordingContent> live;
    {
        // 16776000 is 1216 below 2^24 = 16777216, where SCIP's time stamp of four characters, six
        // bits each, starts again at 0.
        std::unique_ptr<SimProcess> sim = SimProcess::start({"--clock-offset", "16776000"});
        ASSERT_TRUE(sim) << lastStartError();
        // Declared after the simulator and so destroyed before it: the library lets go of the port
        // while the simulator object still exists.
        Sensor sensor;
        ASSERT_TRUE(sensor.open(sim->devicePath())) << sensor.what();
        live = recordFromSensor(sensor, SCANS, &error);
        ASSERT_TRUE(live) << error;
    }
    const std::string first = write(*live, "live.mcap");

    ReplaySession session = startReplay(first, {});
    ASSERT_TRUE(session.sim) << lastStartError();
    Sensor sensor;
    ASSERT_TRUE(sensor.open(session.sim->devicePath())) << sensor.what();
    EXPECT_EQ(sensor.identity().versionReply, live->versionReply);
    EXPECT_EQ(sensor.identity().parameterReply, live->parameterReply);
    std::optional<RecordingContent> again = recordFromSensor(sensor, SCANS, &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->statusReply, live->statusReply);
    EXPECT_EQ(again->streamCommand, live->streamCommand);
    const std::string second = write(*again, "again.mcap");

    // Only the messages' data is compared below, not the two files byte for byte.
    std::optional<std::vector<RawMessage>> before = rawMessagesOf(first, &error);
    std::optional<std::vector<RawMessage>> after = rawMessagesOf(second, &error);
    ASSERT_TRUE(before && after) << error;
    ASSERT_EQ(after->size(), before->size());
    for (std::size_t i = 0; i < before->size(); ++i) {
        EXPECT_EQ((*after)[i].data, (*before)[i].data) << "scan " << i;
    }
}

// A file urg-record wrote before its channels were ROS 2 messages (layout
// 1: the raw replies as they are, the health in JSON), kept as it was made:
// it plays as it did, each scan's bytes as recorded.
TEST_F(UrgSimReplayFile, PlaysAFileOfTheFirstLayoutByteForByte) {
    const std::string path = std::string(TEST_DATA_DIR) + "/recording-layout-1.mcap";
    std::string error;
    std::optional<std::vector<RawMessage>> recorded = rawMessagesOf(path, &error);
    ASSERT_TRUE(recorded) << error;
    ASSERT_EQ(recorded->size(), 10u);
    ReplaySession session = startReplay(path, {});
    ASSERT_REPLAY(session);
    EXPECT_EQ(session.sim->stderrText(), "");
    const std::string command = "MD0044072501000";
    EXPECT_EQ(session.client->request(command + "\n"), command + "\n00P\n\n");
    std::vector<ArrivedScan> arrived = readScans(*session.client, recorded->size(), 3s);
    ASSERT_EQ(arrived.size(), recorded->size());
    for (std::size_t i = 0; i < arrived.size(); ++i) {
        EXPECT_EQ(arrived[i].reply, (*recorded)[i].data) << "scan " << i;
        EXPECT_EQ(arrived[i].reply.rfind(command + "\n99b\n", 0), 0u) << "scan " << i;
    }
}

TEST_F(UrgSimReplayFile, TheLibrarySeesALoopAsARestartOfTheSensorClock) {
    constexpr int ROUND = 8;
    const RecordingContent recording = synthesizedRecording("C270", ROUND, 1'000'000);
    ReplaySession session = startReplay(write(recording), {"--loop"});
    ASSERT_TRUE(session.sim) << lastStartError();
    Sensor sensor;
    ASSERT_TRUE(sensor.open(session.sim->devicePath())) << sensor.what();
    ASSERT_TRUE(sensor.start()) << sensor.what();
    Scan scan;
    std::vector<Scan> scans;
    // 2 * 8 + 2 = 18 scans, numbers 0 to 17, cross the end of the recording twice, at 8 and at 16,
    // with one more scan after the second crossing.
    for (int i = 0; i < 2 * ROUND + 2; ++i) {
        ASSERT_TRUE(sensor.next(scan)) << sensor.what() << " at scan " << i;
        scans.push_back(scan);
    }
    for (int i = 0; i < 2 * ROUND + 2; ++i) {
        SCOPED_TRACE("scan " + std::to_string(i));
        // The remainder finds the recorded scan: number 9 is the recording's scan 1 in the second
        // round.
        EXPECT_EQ(scans[i].reply, recording.scans[i % ROUND].reply);
        // The jump back must not be taken for scans lost on the way.
        EXPECT_EQ(scans[i].lostBefore, 0);
        // At scan 8 the stamp goes from recorded scan 7 back to scan 0, which is -25 * 7 = -175
        // ms; within a round it advances by 25 ms.
        if (i > 0 && i % ROUND == 0) {
            // The stamps are the recorded ones: back by the round's length.
            EXPECT_EQ(scans[i].sensorTime - scans[i - 1].sensorTime,
                      -std::chrono::milliseconds(25 * (ROUND - 1)));
        } else if (i > 0) {
            EXPECT_EQ(scans[i].sensorTime - scans[i - 1].sensorTime, std::chrono::milliseconds(25));
        }
    }
}

// At another speed the sensor's clock and motor run at the replay's pace:
// each scan's stamp steps by the recorded 25 ms over the speed, so the
// library's estimate of when each scan began stays a turn or so before its
// arrival, the clocks' rates agree and no scan counts as lost, where the
// recorded stamps at another pace put it hundreds of milliseconds off.
TEST_F(UrgSimReplayFile, AtAnotherSpeedTheSensorClockKeepsTheReplaysPace) {
    // Two seconds of replay at each speed: 40 and 160 scans of 25 ms.
    struct Speed {
        const char* speed;
        double factor;
        int scans;
    };
    constexpr double RECORDED_STEP_MS = 25;
    for (const Speed& played : {Speed{"0.5", 0.5, 40}, Speed{"2", 2.0, 160}}) {
        SCOPED_TRACE(std::string("--speed ") + played.speed);
        const RecordingContent recording = synthesizedRecording("C270", played.scans);
        ReplaySession session =
            startReplay(write(recording, std::string("speed-") + played.speed + ".mcap"),
                        {"--speed", played.speed});
        ASSERT_TRUE(session.sim) << lastStartError();
        Sensor sensor;
        ASSERT_TRUE(sensor.open(session.sim->devicePath())) << sensor.what();
        ASSERT_TRUE(sensor.start()) << sensor.what();
        Scan scan;
        std::vector<std::chrono::nanoseconds> latencies;
        std::vector<std::chrono::milliseconds> stamps;
        for (int i = 0; i < played.scans; ++i) {
            ASSERT_TRUE(sensor.next(scan)) << sensor.what() << " at scan " << i;
            EXPECT_EQ(scan.lostBefore, 0) << "scan " << i;
            stamps.push_back(scan.sensorTime.time_since_epoch());
            if (i >= played.scans / 2) {
                latencies.push_back(scan.arrivalSteady - scan.measuredAtSteady);
            }
        }
        // The stamps, whole milliseconds, step by 25 ms over the speed and
        // never stray from that pace by a millisecond, however busy the
        // machine.
        const double stepMs = RECORDED_STEP_MS / played.factor;
        for (std::size_t i = 1; i < stamps.size(); ++i) {
            const double sinceFirstMs = static_cast<double>((stamps[i] - stamps[0]).count());
            EXPECT_NEAR(sinceFirstMs, stepMs * static_cast<double>(i), 1.0) << "scan " << i;
        }
        // The median, which a busy machine's late scans leave alone; the
        // recorded stamps put it at 830 ms at half speed.
        std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2,
                         latencies.end());
        const std::chrono::nanoseconds median = latencies[latencies.size() / 2];
        EXPECT_LT(median, std::chrono::milliseconds(300)) << median.count() << " ns";
        EXPECT_LT(std::abs(sensor.linkHealth().clockDriftPpm), 500.0);
        RecordProperty(std::string("median_latency_us_speed_") + played.speed,
                       std::to_string(median.count() / 1000));
    }
}

}  // namespace
}  // namespace qrk::test
