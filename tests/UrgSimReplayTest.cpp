// SPDX-License-Identifier: Apache-2.0
// urg-sim --replay FILE.mcap as a client meets it, over a pseudo-terminal
// and TCP: the recorded VV, PP and II replies, the recorded scans byte for
// byte at the recorded pace (--speed, --start, --loop), QT stopping them, and
// the refusal of a stream the recording does not hold.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "CaseName.h"
#include "RoomScene.h"
#include "ScipCodec.h"
#include "SensorModel.h"
#include "UrgSimReplayHelpers.h"

namespace qrk::test {
namespace {

using qrk::test::operator<<;

// 2 s of a C270 (40 scans a second), and a third of a second of it.
constexpr int PACE_SCANS = 80;
constexpr int SHORT_SCANS = 12;
// How far a scan's arrival may be off its recorded offset from the first in
// these tests, for 99 % of the scans: the pace is kept to a millisecond or
// two (see bench/ReplayPaceFigures); this is for a machine busy with other
// tests. A pace 2 % off is 40 ms off by the end of 2 s.
constexpr std::chrono::milliseconds PACE_TOLERANCE{15};
// After the last scan or a QT, how long nothing more may come.
constexpr std::chrono::milliseconds QUIET_WAIT{300};

std::string fieldReply(const std::string& echo,
                       const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string reply = echo + "\n00P\n";
    for (const auto& [name, value] : fields) {
        reply += scip::fieldLine(name, value) + "\n";
    }
    return reply + "\n";
}

class UrgSimReplay : public testing::TestWithParam<LinkCase> {
  protected:
    // A C270 session, with a field unit's identity and state in place of the simulator's.
    void writeSession(int scans) {
        recording_ = synthesizedRecording("C270", scans, 5'000'000);
        recording_.versionReply = fieldReply("VV", {{"VEND", "Field Unit Works"},
                                                    {"PROD", "FIELD-30"},
                                                    {"FIRM", "2.1.7(03/Mar./2023)"},
                                                    {"PROT", "SCIP 2.0"},
                                                    {"SERI", "F1234567"}});
        recording_.statusReply = fieldReply("II", {{"MODL", "FIELD-30"},
                                                   {"LASR", "OFF"},
                                                   {"SCSP", "Initial(2400[rpm])"},
                                                   {"MESM", "IDLE"},
                                                   {"SBPS", "115200[bps]"},
                                                   {"TIME", "4C4B40"},
                                                   {"STAT", "Sensor works well."}});
        path_ = folder_.path() + "/field.mcap";
        ASSERT_EQ(writeRecording(path_, recording_), "");
    }

    // Starts the stream the recording holds and checks its acknowledgement.
    void startStream(ByteClient& client) {
        EXPECT_EQ(client.request(recording_.streamCommand + "\n"),
                  recording_.streamCommand + "\n00P\n\n");
    }

    ScratchFolder folder_{"urg-sim-replay"};
    RecordingContent recording_;
    std::string path_;
};

TEST_P(UrgSimReplay, AnswersVvPpAndIiWithTheRecordedReplies) {
    writeSession(SHORT_SCANS);
    ReplaySession session = startReplay(path_, {}, GetParam().tcp);
    ASSERT_REPLAY(session);
    EXPECT_EQ(session.client->request("VV\n"), recording_.versionReply);
    EXPECT_EQ(session.client->request("PP\n"), recording_.parameterReply);
    EXPECT_EQ(session.client->request("II\n"), recording_.statusReply);
    // The echo is the command as received, the rest as recorded.
    EXPECT_EQ(session.client->request("VV;again\n"),
              "VV;again" + recording_.versionReply.substr(2));
    // The other commands as the simulator answers them.
    EXPECT_EQ(session.client->request("SCIP2.0\n"), "SCIP2.0\n0Ee\n\n");
    EXPECT_EQ(session.client->request("QT\n"), "QT\n00P\n\n");
    EXPECT_EQ(session.client->request("XX\n"), "XX\n0Ee\n\n");
}

// A scan reply's stamp, and the reply without its stamp line (the third).
long stampOf(const std::string& reply) {
    const std::size_t at = reply.find('\n', reply.find('\n') + 1) + 1;
    return scip::decodeValue(std::string_view(reply).substr(at, scip::TIMESTAMP_CHARS))
        .value_or(-1);
}
std::string withoutStamp(std::string reply) {
    const std::size_t at = reply.find('\n', reply.find('\n') + 1) + 1;
    return reply.erase(at, reply.find('\n', at) + 1 - at);
}

TEST_P(UrgSimReplay, PlaysTheRecordedScansByteForByteAtTheRecordedPace) {
    writeSession(PACE_SCANS);
    for (double speed : {1.0, 2.0}) {
        SCOPED_TRACE("--speed " + std::to_string(speed));
        ReplaySession session =
            startReplay(path_, {"--speed", std::to_string(speed)}, GetParam().tcp);
        ASSERT_REPLAY(session);
        startStream(*session.client);
        std::vector<ArrivedScan> arrived = readScans(*session.client, PACE_SCANS);
        ASSERT_EQ(arrived.size(), static_cast<std::size_t>(PACE_SCANS));
        // At speed 1 byte for byte; at another, the same but for the stamps,
        // which run at the replay's pace, their sums with them.
        for (std::size_t i = 0; i < arrived.size(); ++i) {
            if (speed == 1.0) {
                ASSERT_EQ(arrived[i].reply, recording_.scans[i].reply) << "scan " << i;
                continue;
            }
            ASSERT_TRUE(scip::parseReply(arrived[i].reply).ok()) << "scan " << i;
            ASSERT_EQ(withoutStamp(arrived[i].reply), withoutStamp(recording_.scans[i].reply))
                << "scan " << i;
            const long recordedMs =
                stampOf(recording_.scans[i].reply) - stampOf(recording_.scans[0].reply);
            EXPECT_NEAR(stampOf(arrived[i].reply) - stampOf(arrived[0].reply), recordedMs / speed,
                        1)
                << "scan " << i;
        }
        const auto played = arrived.back().at - arrived.front().at;
        const auto recorded = recording_.scans.back().arrival - recording_.scans.front().arrival;
        EXPECT_NEAR(std::chrono::duration<double>(played).count(),
                    std::chrono::duration<double>(recorded).count() / speed, 0.05);
        const std::chrono::microseconds p99 =
            percentile99(paceErrors(arrived, recording_, 0, speed));
        RecordProperty("pace_error_p99_us_speed_" + std::to_string(static_cast<int>(speed)),
                       std::to_string(p99.count()));
        EXPECT_LT(p99, PACE_TOLERANCE);
        EXPECT_EQ(session.client->readFor(QUIET_WAIT), "") << "no scan after the last one";
        EXPECT_NE(session.sim->stderrText().find("urg-sim: replay: played the 80 scans of " +
                                                 path_ + "; the stream stays on"),
                  std::string::npos)
            << session.sim->stderrText();
    }
}

TEST_P(UrgSimReplay, StartsTheNamedSecondsIntoTheRecording) {
    writeSession(PACE_SCANS);
    ReplaySession session = startReplay(path_, {"--start", "1.2"}, GetParam().tcp);
    ASSERT_REPLAY(session);
    startStream(*session.client);
    std::size_t first = 0;
    while (recording_.scans[first].arrival - recording_.scans[0].arrival <
           std::chrono::milliseconds(1200)) {
        ++first;
    }
    std::vector<ArrivedScan> arrived = readScans(*session.client, PACE_SCANS - first);
    ASSERT_EQ(arrived.size(), PACE_SCANS - first);
    for (std::size_t i = 0; i < arrived.size(); ++i) {
        ASSERT_EQ(arrived[i].reply, recording_.scans[first + i].reply) << "scan " << first + i;
    }
    EXPECT_EQ(session.client->readFor(QUIET_WAIT), "");
    // What was played, of how many the file holds.
    const std::string played = "urg-sim: replay: played scans " + std::to_string(first + 1) +
                               " to " + std::to_string(PACE_SCANS) + " of the " +
                               std::to_string(PACE_SCANS) + " of " + path_ + " (from --start);";
    EXPECT_NE(session.sim->stderrText().find(played), std::string::npos)
        << session.sim->stderrText();
}

TEST_P(UrgSimReplay, LoopsFromTheStartScanWithTheRecordedStampsAgain) {
    writeSession(SHORT_SCANS);
    ReplaySession session = startReplay(path_, {"--loop", "--start", "0.1"}, GetParam().tcp);
    ASSERT_REPLAY(session);
    startStream(*session.client);
    const std::size_t first = 4;  // 100 ms at 25 ms a scan, the arrivals a little late
    ASSERT_LT(recording_.scans[first - 1].arrival - recording_.scans[0].arrival,
              std::chrono::milliseconds(100));
    const std::size_t round = SHORT_SCANS - first;
    std::vector<ArrivedScan> arrived = readScans(*session.client, 2 * round + 3);
    ASSERT_EQ(arrived.size(), 2 * round + 3);
    for (std::size_t i = 0; i < arrived.size(); ++i) {
        ASSERT_EQ(arrived[i].reply, recording_.scans[first + i % round].reply) << "reply " << i;
    }
    // From the last scan to the first again: one scan interval.
    const std::chrono::duration<double, std::milli> loopGap =
        arrived[round].at - arrived[round - 1].at;
    EXPECT_NEAR(loopGap.count(), 25.0, 15.0);
}

TEST_P(UrgSimReplay, QtStopsTheScans) {
    writeSession(PACE_SCANS);
    ReplaySession session = startReplay(path_, {}, GetParam().tcp);
    ASSERT_REPLAY(session);
    startStream(*session.client);
    ASSERT_EQ(readScans(*session.client, 3).size(), 3u);
    ASSERT_TRUE(session.client->send("QT\n"));
    std::string rest = session.client->readUntil(
        [](const std::string& bytes) { return bytes.find("QT\n00P\n\n") != std::string::npos; },
        2s);
    ASSERT_NE(rest.find("QT\n00P\n\n"), std::string::npos);
    EXPECT_EQ(rest.substr(rest.find("QT\n00P\n\n") + 8), "");
    EXPECT_EQ(session.client->readFor(QUIET_WAIT), "");
    // Asked again, the stream starts from the first scan.
    startStream(*session.client);
    std::vector<ArrivedScan> again = readScans(*session.client, 1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].reply, recording_.scans[0].reply);
}

INSTANTIATE_TEST_SUITE_P(Links, UrgSimReplay, testing::ValuesIn(LINK_CASES), CaseName());

struct RefusalCase {
    const char* name;
    const char* command;
    const char* reply;
    bool saysWhy;  // urg-sim's line that the recording holds no such replies
};

// The recording holds "MD0000108001000" of a C270.
const RefusalCase REFUSAL_CASES[] = {
    {"OtherSteps", "MD0000054001000", "MD0000054001000\n0Aa\n\n", true},
    {"OtherCount", "MD0000108001005", "MD0000108001005\n0Aa\n\n", true},
    {"WithTag", "MD0000108001000;a", "MD0000108001000;a\n0Aa\n\n", true},
    {"ShortValues", "MS0000108001000", "MS0000108001000\n0Aa\n\n", true},
    {"Intensity", "ME0000108001000", "ME0000108001000\n0Aa\n\n", true},
    {"Echoes", "ND0000108001000", "ND0000108001000\n0Aa\n\n", true},
    {"EchoesAndIntensity", "NE0000108001000", "NE0000108001000\n0Aa\n\n", true},
    {"EndBeyondLastStep", "MD0000108101000", "MD0000108101000\n04T\n\n", false},
    {"TooShort", "MD00001080", "MD00001080\n0Cc\n\n", false},
};

class UrgSimReplayRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(UrgSimReplayRefusal, RefusesAStreamTheRecordingDoesNotHold) {
    ScratchFolder folder{"urg-sim-replay"};
    const std::string path = folder.path() + "/session.mcap";
    ASSERT_EQ(writeRecording(path, synthesizedRecording("C270", SHORT_SCANS)), "");
    ReplaySession session = startReplay(path, {});
    ASSERT_REPLAY(session);
    EXPECT_EQ(session.client->request(std::string(GetParam().command) + "\n"), GetParam().reply);
    EXPECT_EQ(session.client->readFor(QUIET_WAIT), "") << "no scan follows a refusal";
    const std::string why = "urg-sim: replay: " + std::string(GetParam().command) +
                            " gets 0A: " + path + " holds the replies to MD0000108001000 only\n";
    EXPECT_EQ(session.sim->stderrText().find(why) != std::string::npos, GetParam().saysWhy)
        << session.sim->stderrText();
}

INSTANTIATE_TEST_SUITE_P(Commands, UrgSimReplayRefusal, testing::ValuesIn(REFUSAL_CASES),
                         CaseName());

// A file that claims a shorter interval than a turn of its sensor loops at
// the sensor's pace, not as fast as the machine can queue scans.
TEST(UrgSimReplaySingleScan, ALoopOfOneScanKeepsTheSensorsPace) {
    ScratchFolder folder{"urg-sim-replay"};
    const std::string path = folder.path() + "/session.mcap";
    RecordingContent recording = synthesizedRecording("C270", 1);
    recording.scanInterval = std::chrono::microseconds(100);  // the least a file may say
    ASSERT_EQ(writeRecording(path, recording), "");
    ReplaySession session = startReplay(path, {"--loop"});
    ASSERT_REPLAY(session);
    ASSERT_EQ(session.client->request(recording.streamCommand + "\n"),
              recording.streamCommand + "\n00P\n\n");
    constexpr std::size_t SCANS_READ = 10;
    const std::vector<ArrivedScan> arrived = readScans(*session.client, SCANS_READ);
    ASSERT_EQ(arrived.size(), SCANS_READ);
    // Nine turns of 25 ms at the least, whatever the machine's load adds.
    EXPECT_GE(arrived.back().at - arrived.front().at, std::chrono::milliseconds(9 * 25 - 10));
}

TEST(UrgSimReplaySingleScan, GdGetsTheReadingsOfTheScanPlayedLast) {
    ScratchFolder folder{"urg-sim-replay"};
    const std::string path = folder.path() + "/session.mcap";
    RecordingContent recording = synthesizedRecording("C270", SHORT_SCANS);
    ASSERT_EQ(writeRecording(path, recording), "");
    ReplaySession session = startReplay(path, {});
    ASSERT_REPLAY(session);
    auto valuesOf = [](const std::string& reply) {
        scip::ParsedReply parsed = scip::parseReply(reply);
        EXPECT_TRUE(parsed.ok()) << reply;
        std::optional<scip::ScanData> scan =
            parsed.ok() ? scip::decodeScanBody(parsed->body, 3) : std::nullopt;
        return scan ? scan->values : std::vector<long>{};
    };
    EXPECT_EQ(session.client->request("GD0000108001\n"), "GD0000108001\n10Q\n\n");
    EXPECT_EQ(session.client->request("BM\n"), "BM\n00P\n\n");
    std::optional<std::string> single = session.client->request("GD0000108001\n");
    ASSERT_TRUE(single);
    EXPECT_EQ(valuesOf(*single), valuesOf(recording.scans[0].reply));
}

// A recording of intensities answers GE with the intensities of the scan
// played last and GD with its ranges; HD asks for echoes it does not hold.
TEST(UrgSimReplaySingleScan, OneScanCommandsGetWhatTheRecordedStreamCarried) {
    ScratchFolder folder{"urg-sim-replay"};
    const std::string path = folder.path() + "/intensity.mcap";
    const sim::RoomScene reflectors(*sim::sensorModelNamed("C270"), true);
    RecordingContent recording = synthesizedRecording("C270", SHORT_SCANS, 0, &reflectors,
                                                      scip::StepValues::DistanceIntensity);
    ASSERT_EQ(writeRecording(path, recording), "");
    ReplaySession session = startReplay(path, {});
    ASSERT_REPLAY(session);
    auto scanOf = [](const std::string& reply, scip::StepValues values) {
        scip::ParsedReply parsed = scip::parseReply(reply);
        EXPECT_TRUE(parsed.ok()) << reply;
        std::optional<scip::ScanData> scan =
            parsed.ok() ? scip::decodeScanBody(parsed->body, 3, values) : std::nullopt;
        return scan.value_or(scip::ScanData{});
    };
    const scip::ScanData played =
        scanOf(recording.scans[0].reply, scip::StepValues::DistanceIntensity);
    ASSERT_FALSE(played.intensities.empty());
    EXPECT_EQ(session.client->request("BM\n"), "BM\n00P\n\n");

    std::optional<std::string> withIntensity = session.client->request("GE0000108001\n");
    ASSERT_TRUE(withIntensity);
    const scip::ScanData single = scanOf(*withIntensity, scip::StepValues::DistanceIntensity);
    EXPECT_EQ(single.values, played.values);
    EXPECT_EQ(single.intensities, played.intensities);
    std::optional<std::string> distances = session.client->request("GD0000108001\n");
    ASSERT_TRUE(distances);
    EXPECT_EQ(scanOf(*distances, scip::StepValues::Distance).values, played.values);
    EXPECT_EQ(session.client->request("HD0000108001\n"),
              "HD0000108001\n" + scip::withChecksum("0A") + "\n\n");
}

}  // namespace
}  // namespace qrk::test
