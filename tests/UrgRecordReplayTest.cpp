// SPDX-License-Identifier: Apache-2.0
// A session urg-record took from urg-sim, played by urg-sim --replay and
// recorded again by urg-record: the second file holds the first one's scan
// replies byte for byte and its sensor's own replies, over a pseudo-terminal
// and over TCP, for a stream of distances and one with intensity.

#include <gtest/gtest.h>

#include <algorithm>

#include "CaseName.h"
#include "UrgRecordTestSupport.h"

namespace qrk::test {
namespace {

using qrk::test::operator<<;

using nlohmann::json;

constexpr auto RECORDER_END_TIMEOUT = 5s;
constexpr int LIVE_SECONDS = 3;
// Shorter than the recording, so the second recorder ends by its duration
// while the replay still plays.
constexpr int REPLAYED_SECONDS = 2;
// C270: 40 scans a second; two seconds bring 80, less the start's one interval.
constexpr std::size_t LEAST_REPLAYED_SCANS = 70;

// A link to the replay, and the stream recorded: distances, or distances
// with intensity (ME) from the scene whose markers stand out in intensity.
struct ReplayCase {
    const char* name;
    Lines replayArguments;
    Lines streamArguments;  // urg-record's
    Lines sceneArguments;   // the live urg-sim's
};

const Lines INTENSITY = {"--intensity"};
const Lines REFLECTORS = {"--scene", "reflectors"};

const ReplayCase REPLAY_CASES[] = {
    {"Pty", {}, {}, {}},
    {"Tcp", {"--tcp", "0"}, {}, {}},
    {"PtyIntensity", {}, INTENSITY, REFLECTORS},
    {"TcpIntensity", {"--tcp", "0"}, INTENSITY, REFLECTORS},
};

Lines joined(Lines first, const Lines& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The attachments' names and bytes, in order.
std::vector<std::pair<std::string, std::string>> attachmentsOf(const json& file) {
    std::vector<std::pair<std::string, std::string>> attachments;
    for (const json& attachment : file["attachments"]) {
        attachments.emplace_back(attachment["name"], attachment["data"]);
    }
    return attachments;
}

class UrgRecordReplay : public testing::TestWithParam<ReplayCase> {};

TEST_P(UrgRecordReplay, RecordingAReplayGivesTheSameRawBytes) {
    const ReplayCase& replayed = GetParam();
    RecordingRun live(joined({"--model", "C270"}, replayed.sceneArguments), "urg-record-live");
    ASSERT_TRUE(live.sim()) << live.simError();
    auto recorder = live.startRecorder(joined(
        {"--duration", std::to_string(LIVE_SECONDS), "-o", "live.mcap"}, replayed.streamArguments));
    std::optional<int> status =
        recorder->waitForExit(std::chrono::seconds(LIVE_SECONDS) + RECORDER_END_TIMEOUT);
    ASSERT_TRUE(status) << "still recording";
    ASSERT_EQ(*status, 0) << recorder->stderrText();
    const std::string livePath = live.path("live.mcap");

    RecordingRun replay(joined({"--replay", livePath}, replayed.replayArguments),
                        "urg-record-replay", TruthLog::None);
    ASSERT_TRUE(replay.sim()) << replay.simError();
    auto again = replay.startRecorder(
        joined({"--duration", std::to_string(REPLAYED_SECONDS), "-o", "again.mcap"},
               replayed.streamArguments));
    status = again->waitForExit(std::chrono::seconds(REPLAYED_SECONDS) + RECORDER_END_TIMEOUT);
    ASSERT_TRUE(status) << "still recording the replay";
    ASSERT_EQ(*status, 0) << again->stderrText();

    McapReading reading = readMcap({livePath, replay.path("again.mcap")}, {false, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    const json& first = reading.files[0];
    const json& second = reading.files[1];
    EXPECT_TRUE(second["complete"].get<bool>());
    const Lines before = rawReplies(first);
    const Lines after = rawReplies(second);
    ASSERT_GE(after.size(), LEAST_REPLAYED_SCANS);
    ASSERT_LE(after.size(), before.size());
    const auto firstDifference = std::mismatch(after.begin(), after.end(), before.begin());
    EXPECT_EQ(firstDifference.first, after.end())
        << "scan " << (firstDifference.first - after.begin()) << " of the replay differs";
    EXPECT_EQ(attachmentsOf(second), attachmentsOf(first)) << "the sensor's VV, PP and II replies";
    EXPECT_EQ(first["channels"][0]["metadata"]["stream_command"],
              second["channels"][0]["metadata"]["stream_command"]);
    if (replayed.streamArguments.empty()) {
        EXPECT_TRUE(laserScansMatchTheirReplies(second));  // read as distances
    }
    // What the replay's LaserScans carry is what the live ones did.
    for (std::size_t i = 0; i < after.size(); ++i) {
        const json& liveScan = first["scans"][i];
        const json& replayedScan = second["scans"][i];
        ASSERT_EQ(replayedScan["ranges"], liveScan["ranges"]) << "scan " << i;
        ASSERT_EQ(replayedScan["intensities"], liveScan["intensities"]) << "scan " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, UrgRecordReplay, testing::ValuesIn(REPLAY_CASES), CaseName());

}  // namespace
}  // namespace qrk::test
