// SPDX-License-Identifier: Apache-2.0
// How a session's messages reach its files, on a clock the test moves: one
// whole file, numbered files split by size and by time (no scan lost or
// written twice between two, each file standing alone), a trigger's ring
// and the files around each trigger, and the outputs that cannot be had.
// Every file is read back by the readers from outside the project.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>

#include "CaseName.h"
#include "FileSizeLimit.h"
#include "McapReading.h"
#include "McapTestScans.h"
#include "RawReplyMessage.h"
#include "ScratchFolder.h"
#include "SessionFiles.h"

namespace qrk::test {
namespace {

using qrk::test::operator<<;

using nlohmann::json;
using record::FileMode;
using record::FileNotice;
using record::SessionFiles;
using record::SessionMessage;
using record::Topic;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char STREAM_COMMAND[] = "MD0000108001000";

// The sensor as a session finds it: a C270 class with its replies.
void describeSensor(record::SessionSensor& sensor) {
    sensor.identity.vendor = "Example Sensors Inc.";
    sensor.identity.model = "SIM-URG-30";
    sensor.identity.versionReply = "VV\n00P\nVEND:Example Sensors Inc.;X\n\n";
    sensor.identity.parameterReply = "PP\n00P\nMODL:SIM-URG-30;j\n\n";
    sensor.state.reply = "II\n00P\nLASR:OFF;7\n\n";
    sensor.geometry = {23, 30000, 1440, 0, 1080, 540, 2400};
    sensor.link.device = "/dev/ttyACM0";
    sensor.startedAt = FIRST_SCAN_TIME;
}

// Scan `index` of a stream that began at the clock's zero, a scan interval
// apart, and health messages at the time of a scan.
class Session {
  public:
    explicit Session(const record::RecordPlan& plan) : files(plan) {
        describeSensor(files.sensor());
    }

    static Clock::time_point arrival(int index) {
        return Clock::time_point{} + index * SCAN_INTERVAL;
    }

    McapResult<Done> scan(int index) {
        encodeRawReply(rawReply(index), raw_);
        auto encoded = encodeLaserScan(c270Geometry(), scanTime(index), scanRanges(index), cdr_);
        EXPECT_TRUE(encoded.ok()) << encoded.detail();
        files.sensor().stream.command = STREAM_COMMAND;
        const SessionMessage raw{Topic::RawScan, scanTime(index), scanTime(index), arrival(index),
                                 ByteView(raw_)};
        const SessionMessage laserScan{Topic::LaserScan, scanTime(index), scanTime(index),
                                       arrival(index), ByteView(cdr_)};
        auto written = files.writeScan(raw, laserScan);
        return written.ok() ? files.keepDurable(arrival(index)) : written;
    }

    // A health message about `event`, at scan `index`.
    McapResult<Done> health(int index, record::HealthEvent event) {
        record::HealthNote note;
        note.event = event;
        return files.writeHealth(note, scanTime(index), arrival(index));
    }

    // Scans `first` to `last` inclusive, each successfully.
    void scans(int first, int last) {
        for (int i = first; i <= last; ++i) {
            auto written = scan(i);
            ASSERT_TRUE(written.ok()) << "scan " << i << ": " << written.detail();
        }
    }

    void finish(const std::string& reason = "SIGINT") {
        record::FileEnd end;
        end.reason = reason;
        auto finished = files.finish(end, record::StreamState::Stopped);
        ASSERT_TRUE(finished.ok()) << finished.detail();
    }

    SessionFiles files;

  private:
    std::vector<std::uint8_t> raw_;
    std::vector<std::uint8_t> cdr_;
};

// The scan numbers of a file's raw channel, in order, from the outside
// reader's messages (rawReply's "scan N" lines).
std::vector<int> rawScans(const json& file) {
    std::vector<int> numbers;
    for (const json& message : file["rosMessages"]) {
        if (message["channel"] == 1) {
            const std::string text = fromHex(message["value"]["data"]);
            numbers.push_back(std::stoi(text.substr(text.find("scan ") + 5)));
        }
    }
    return numbers;
}

// True, or what is missing: the file has everything that makes it stand
// alone, before its first message, and its LaserScans match its raw scans.
testing::AssertionResult standsAlone(const json& file) {
    if (!file["complete"].get<bool>()) {
        return testing::AssertionFailure() << "not complete";
    }
    if (file["metadata"].empty() || file["metadata"][0]["name"] != "sensor" ||
        file["metadata"][0]["entries"]["stream_command"] != STREAM_COMMAND) {
        return testing::AssertionFailure() << "no sensor metadata first: " << file["metadata"];
    }
    std::vector<std::string> attachments;
    for (const json& attachment : file["attachments"]) {
        attachments.push_back(attachment["name"]);
    }
    if (attachments != std::vector<std::string>{"VV", "PP", "II"}) {
        return testing::AssertionFailure() << "attachments " << file["attachments"].size();
    }
    std::vector<std::string> topics;
    for (const json& channel : file["channels"]) {
        topics.push_back(channel["topic"]);
    }
    if (topics != std::vector<std::string>{"/scan/scip", "/scan", "/diagnostics"}) {
        return testing::AssertionFailure() << "channels " << file["channels"];
    }
    if (!file["ros2Problems"].empty()) {
        return testing::AssertionFailure() << "not as ROS 2 reads it: " << file["ros2Problems"];
    }
    if (file["scans"].size() != rawScans(file).size()) {
        return testing::AssertionFailure() << file["scans"].size() << " LaserScans for "
                                           << rawScans(file).size() << " raw scans";
    }
    return testing::AssertionSuccess();
}

class SessionFilesTest : public testing::Test {
  protected:
    record::RecordPlan plan(FileMode mode) const {
        record::RecordPlan plan;
        plan.mode = mode;
        plan.output = folder.path() + "/run.mcap";
        return plan;
    }
    std::string numbered(unsigned number) const {
        return record::numberedPath(folder.path() + "/run.mcap", number);
    }

    ScratchFolder folder{"session-files"};
};

TEST(NumberedPath, PutsTheIndexFromZeroInFrontOfTheSuffixAsRos2BagsDo) {
    EXPECT_EQ(record::numberedPath("run.mcap", 0), "run_0.mcap");
    EXPECT_EQ(record::numberedPath("/tmp/a.b/run", 12), "/tmp/a.b/run_12.mcap");
    EXPECT_EQ(record::numberedPath("run/run.mcap", 12345), "run/run_12345.mcap");
}

// A health message before the first scan waits for it, so that the file's
// start names the stream command that only the first scan tells.
TEST_F(SessionFilesTest, WholeFileNamesTheStreamCommandThoughHealthCameFirst) {
    Session session(plan(FileMode::Whole));
    ASSERT_TRUE(session.files.prepare().ok());
    ASSERT_TRUE(session.health(0, record::HealthEvent::LostScans).ok());
    ASSERT_NO_FATAL_FAILURE(session.scans(0, 9));
    ASSERT_NO_FATAL_FAILURE(session.finish());

    McapReading reading = readMcap({folder.path() + "/run.mcap"}, {false, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    const json& file = reading.files[0];
    EXPECT_TRUE(standsAlone(file));
    EXPECT_EQ(rawScans(file), std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    std::vector<std::string> events;
    for (const json& message : file["rosMessages"]) {
        if (message["type"] == "diagnostic_msgs/msg/DiagnosticArray") {
            events.push_back(message["value"]["status"][0]["values"][0]["value"]);
        }
    }
    EXPECT_EQ(events, std::vector<std::string>({"lost_scans", "end"}));
    EXPECT_EQ(file["metadata"][1]["entries"]["ended_by"], "SIGINT");
    EXPECT_EQ(file["metadata"][1]["entries"]["file_scans"], "10");
}

struct SplitCase {
    const char* name;
    std::optional<std::uint64_t> splitBytes;
    std::optional<milliseconds> splitDuration;
    int scans;
    std::vector<std::size_t> scansPerFile;  // empty: not fixed
    const char* reason;
};

const SplitCase SPLIT_CASES[] = {
    // Scans of about 8 kB: six or seven to a file of 50 kB with its start.
    {"BySize", 50'000, std::nullopt, 40, {}, "split size"},
    // 40 scans a second: 40 to a file of 1 s.
    {"ByDuration", std::nullopt, milliseconds(1000), 100, {40, 40, 20}, "split duration"},
};

class SessionFilesSplit : public SessionFilesTest, public testing::WithParamInterface<SplitCase> {};

TEST_P(SessionFilesSplit, EveryScanIsInExactlyOneFileAndEachFileStandsAlone) {
    const SplitCase& c = GetParam();
    std::vector<FileNotice> notices;
    record::RecordPlan split = plan(FileMode::Split);
    split.splitBytes = c.splitBytes;
    split.splitDuration = c.splitDuration;
    Session session(split);
    ASSERT_TRUE(session.files.prepare().ok());
    // A file gets its name with its first bytes: none is there before.
    EXPECT_FALSE(std::filesystem::exists(numbered(0)));
    for (int i = 0; i < c.scans; ++i) {
        ASSERT_TRUE(session.scan(i).ok()) << "scan " << i;
        // A new file is told once it stands alone on the disk, before its
        // first scan: a recorder killed now leaves a file readers take.
        for (const FileNotice& begun : session.files.takeNotices()) {
            McapReading now = readMcap({begun.path}, {true, false});
            ASSERT_TRUE(now.ok) << begun.path << ": " << now.error;
            EXPECT_EQ(now.files[0]["channels"].size(), 3u) << begun.path;
            EXPECT_EQ(now.files[0]["attachments"].size(), 3u) << begun.path;
            notices.push_back(begun);
        }
    }
    ASSERT_NO_FATAL_FAILURE(session.finish());

    const std::vector<std::string>& paths = session.files.paths();
    ASSERT_GE(paths.size(), 3u);
    ASSERT_EQ(notices.size(), paths.size() - 1);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(paths[i], numbered(static_cast<unsigned>(i)));
        if (i > 0) {
            EXPECT_EQ(notices[i - 1].path, paths[i]);
        }
        if (c.splitBytes) {
            EXPECT_LE(std::filesystem::file_size(paths[i]), *c.splitBytes) << paths[i];
        }
    }
    McapReading reading = readMcap(paths, {false, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    std::vector<int> all;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const json& file = reading.files[i];
        EXPECT_TRUE(standsAlone(file)) << paths[i];
        std::vector<int> scans = rawScans(file);
        if (!c.scansPerFile.empty()) {
            EXPECT_EQ(scans.size(), c.scansPerFile.at(i)) << paths[i];
        }
        all.insert(all.end(), scans.begin(), scans.end());
        const std::string endedBy = file["metadata"][1]["entries"]["ended_by"];
        EXPECT_EQ(endedBy, i + 1 < paths.size() ? c.reason : "SIGINT") << paths[i];
    }
    std::vector<int> expected(static_cast<std::size_t>(c.scans));
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(all, expected);
}

INSTANTIATE_TEST_SUITE_P(Splits, SessionFilesSplit, testing::ValuesIn(SPLIT_CASES), CaseName());

// A trigger writes what the ring kept of the last second and what follows
// for half a second; a second trigger meanwhile extends it; the next one
// after it has closed begins the next file, with a ring of its own time.
TEST_F(SessionFilesTest, TriggerFilesHoldTheSecondBeforeAndTheTimeAfter) {
    record::RecordPlan triggered = plan(FileMode::Trigger);
    triggered.before = milliseconds(1000);
    triggered.after = milliseconds(500);
    Session session(triggered);
    ASSERT_TRUE(session.files.prepare().ok());
    EXPECT_TRUE(session.files.paths().empty());

    ASSERT_NO_FATAL_FAILURE(session.scans(0, 120));  // 3 s
    EXPECT_EQ(session.files.openFile(), nullptr);
    // The ring holds one second: 41 scans of two messages each.
    EXPECT_EQ(session.files.recent().size(), 2u * 41);
    ASSERT_TRUE(session.files.trigger(Session::arrival(120)).ok());
    {
        // Once the trigger is told, the ring's scans are on the disk: a
        // recorder killed now keeps them.
        SCOPED_TRACE("right after the trigger");
        McapReading now = readMcap({numbered(0)}, {true, true});
        ASSERT_TRUE(now.ok) << now.error;
        EXPECT_EQ(rawScans(now.files[0]).size(), 41u);
    }
    ASSERT_NO_FATAL_FAILURE(session.scans(121, 132));
    ASSERT_TRUE(session.files.trigger(Session::arrival(132)).ok());  // until scan 152
    ASSERT_NO_FATAL_FAILURE(session.scans(133, 240));
    ASSERT_TRUE(session.files.trigger(Session::arrival(240)).ok());
    ASSERT_NO_FATAL_FAILURE(session.scans(241, 250));
    ASSERT_NO_FATAL_FAILURE(session.finish());

    std::vector<FileNotice> notices = session.files.takeNotices();
    std::vector<FileNotice::Kind> kinds;
    for (const FileNotice& notice : notices) {
        kinds.push_back(notice.kind);
    }
    using Kind = FileNotice::Kind;
    EXPECT_EQ(kinds, std::vector<Kind>(
                         {Kind::Saving, Kind::Extended, Kind::Saved, Kind::Saving, Kind::Saved}));
    EXPECT_EQ(notices[0].scans, 41u);
    EXPECT_EQ(notices[2].scans, 152u - 80u);

    ASSERT_EQ(session.files.paths(), std::vector<std::string>({numbered(0), numbered(1)}));
    McapReading reading = readMcap(session.files.paths(), {false, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    std::vector<int> first = rawScans(reading.files[0]);
    std::vector<int> second = rawScans(reading.files[1]);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(first.front(), 80);
    EXPECT_EQ(first.back(), 151);
    EXPECT_EQ(first.size(), 72u);
    EXPECT_EQ(second.front(), 200);
    EXPECT_EQ(second.back(), 250);  // cut short by the end of the session
    for (const json& file : reading.files) {
        EXPECT_TRUE(standsAlone(file));
    }
    EXPECT_EQ(reading.files[0]["metadata"][1]["entries"]["ended_by"], "event over");
    EXPECT_EQ(reading.files[1]["metadata"][1]["entries"]["ended_by"], "SIGINT");
}

// A trigger before the first scan waits for it: the file's start must name
// the stream command.
TEST_F(SessionFilesTest, TriggerBeforeTheFirstScanWaitsForIt) {
    record::RecordPlan triggered = plan(FileMode::Trigger);
    triggered.after = milliseconds(100);
    Session session(triggered);
    ASSERT_TRUE(session.files.prepare().ok());
    ASSERT_TRUE(session.health(0, record::HealthEvent::Tick).ok());
    ASSERT_TRUE(session.files.trigger(Session::arrival(0)).ok());
    EXPECT_EQ(session.files.openFile(), nullptr);
    ASSERT_NO_FATAL_FAILURE(session.scans(0, 10));
    ASSERT_NO_FATAL_FAILURE(session.finish());

    McapReading reading = readMcap({numbered(0)}, {false, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    EXPECT_TRUE(standsAlone(reading.files[0]));
    EXPECT_EQ(rawScans(reading.files[0]), std::vector<int>({0, 1, 2, 3}));
}

TEST_F(SessionFilesTest, OutputsThatCannotBeHadAreToldBeforeAnythingIsRecorded) {
    // A file there is kept unless the plan replaces it; numbered ones too.
    const std::string whole = folder.path() + "/run.mcap";
    std::ofstream(whole) << "keep me";
    std::ofstream(numbered(7)) << "keep me";
    struct Case {
        const char* name;
        record::RecordPlan plan;
        McapFailure failure;
        std::string detail;
    };
    record::RecordPlan missingFolder = plan(FileMode::Trigger);
    missingFolder.output = folder.path() + "/no/such/run.mcap";
    record::RecordPlan missingFolderWhole = missingFolder;
    missingFolderWhole.mode = FileMode::Whole;
    const Case cases[] = {
        {"WholeThere", plan(FileMode::Whole), McapFailure::AlreadyExists, whole},
        {"NumberedThere", plan(FileMode::Split), McapFailure::AlreadyExists, numbered(7)},
        {"NumberedThereForTrigger", plan(FileMode::Trigger), McapFailure::AlreadyExists,
         numbered(7)},
        {"TriggerFolderMissing", missingFolder, McapFailure::CannotOpen,
         folder.path() + "/no/such: No such file or directory"},
        {"WholeFolderMissing", missingFolderWhole, McapFailure::CannotOpen,
         missingFolder.output + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SessionFiles files(c.plan);
        auto prepared = files.prepare();
        EXPECT_EQ(prepared.failure(), c.failure) << c.name;
        EXPECT_EQ(prepared.detail(), c.detail) << c.name;
    }
    EXPECT_EQ(std::filesystem::file_size(whole), 7u);

    record::RecordPlan replacing = plan(FileMode::Whole);
    replacing.replaceExisting = true;
    SessionFiles files(replacing);
    ASSERT_TRUE(files.prepare().ok());
    files.discardPrepared();  // the sensor could not be reached
    EXPECT_FALSE(std::filesystem::exists(whole));
}

// A file that cannot grow past a few scans: a flush fails, every call after
// it says the same while the session goes on to its end, and the scans
// counted as in the file are those it holds.
TEST_F(SessionFilesTest, FailedWriteIsToldByEveryCallAfterIt) {
    record::RecordPlan limited = plan(FileMode::Whole);
    Session session(limited);
    McapResult<Done> written = Done{};
    int scans = 0;
    {
        FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.set());
        ASSERT_TRUE(session.files.prepare().ok());
        while (written.ok() && scans < 1000) {
            written = session.scan(scans++);
        }
    }
    EXPECT_EQ(written.failure(), McapFailure::WriteFailed);
    EXPECT_EQ(written.detail(), limited.output + ": File too large");
    McapReading reading = readMcap({limited.output}, {true, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    EXPECT_EQ(session.files.scansInFiles(), rawScans(reading.files[0]).size());
    EXPECT_LT(session.files.scansInFiles(), static_cast<std::uint64_t>(scans));
    EXPECT_EQ(session.scan(scans).detail(), written.detail());
    EXPECT_EQ(session.files.trigger(Clock::time_point{}).detail(), written.detail());
    record::FileEnd end;
    end.reason = "write failed";
    EXPECT_EQ(session.files.finish(end, record::StreamState::Stopped).detail(), written.detail());
    EXPECT_EQ(session.files.openFile(), nullptr);
}

}  // namespace
}  // namespace qrk::test
