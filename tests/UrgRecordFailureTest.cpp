// SPDX-License-Identifier: Apache-2.0
// urg-record when things go wrong, against urg-sim over real
// pseudo-terminals: a faulty line and a lost link told as they happen and
// counted in the file; an output that cannot be had, refused before the
// sensor is touched; no sensor; a disk that fills up mid-recording; and what
// the user sees: the status line on a terminal only, the help, bad usage.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "CaseName.h"
#include "FileLines.h"
#include "McapFileCheck.h"
#include "UrgRecordTestSupport.h"

namespace qrk::test {
namespace {

using qrk::test::operator<<;

using nlohmann::json;

// The wait given to runs that should end quickly: a refusal, a half-second recording, or the end
// after SIGINT. Runs that must first lose their sensor or fill a disk are given 10 s instead.
constexpr auto RECORDER_END_TIMEOUT = 5s;
// The exit statuses expected of the recorder. 1 is for a recording that did not start, 2 for bad
// usage, 3 for a sensor lost while recording, 4 for a failed write. A run ended by its duration or
// by SIGINT gives 0.
constexpr int EXIT_NOT_RECORDED = 1;
constexpr int EXIT_BAD_USAGE = 2;
constexpr int EXIT_SENSOR_ENDED = 3;
constexpr int EXIT_WRITE_FAILED = 4;
// A time such as "1.250 s", as a piece of a larger regular expression. It must hold no group of
// its own, since countedIn() reads the count from the first group of the whole pattern.
constexpr char MOMENT[] = "[0-9]+\\.[0-9]{3} s";

// The lines of `text` that match `pattern` whole.
Lines matching(const std::string& text, const std::string& pattern) {
    Lines found;
    const std::regex expression(pattern);
    for (const std::string& line : splitLines(text)) {
        if (std::regex_match(line, expression)) {
            found.push_back(line);
        }
    }
    return found;
}

// The sum of the counts that the lines of `text` give as they match
// `counted` ("N things ...") or `one` (one thing).
std::uint64_t countedIn(const std::string& text, const std::string& counted,
                        const std::string& one) {
    // A line about one thing carries no count to add up, so the number of such lines is the sum's
    // start. With one "damaged reply" line and one "3 damaged replies" line the result is 4. No
    // line may match both patterns, or it would be counted twice.
    std::uint64_t sum = matching(text, one).size();
    const std::regex expression(counted);
    for (const std::string& line : splitLines(text)) {
        std::smatch number;
        if (std::regex_match(line, number, expression)) {
            // The first group of `counted` must be digits alone: std::stoull throws on text that
            // does not begin with a number.
            sum += std::stoull(number[1]);
        }
    }
    return sum;
}

std::uint64_t sumOf(const std::vector<json>& health, const char* event) {
    std::uint64_t sum = 0;
    for (const json& message : health) {
        if (message["event"] == event) {
            sum += std::stoull(message["count"].get<std::string>());
        }
    }
    return sum;
}

// Replies damaged on the line and a link that goes: each is said on
// standard error as it happens and is a message in the file, which stays
// complete, with every scan that came whole.
TEST(UrgRecordFailure, DamagedRepliesAndALostLinkAreToldAndCounted) {
    constexpr int SENT = 120;
    RecordingRun run({"--model", "C270", "--seed", "5", "--fault", "bad-sum=0.05", "--fault",
                      "unplug-after=" + std::to_string(SENT)});
    ASSERT_TRUE(run.sim()) << run.simError();
    auto recorder = run.startRecorder({"-o", "faults.mcap"});
    std::optional<int> status = recorder->waitForExit(10s);
    ASSERT_TRUE(status) << "still recording";
    EXPECT_EQ(*status, EXIT_SENSOR_ENDED);
    const std::string errors = recorder->stderrText();

    McapReading reading = readMcap({run.path("faults.mcap")}, {false, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    const json& file = reading.files[0];
    EXPECT_TRUE(file["complete"].get<bool>());
    const Lines replies = rawReplies(file);
    const std::vector<TruthLine> truth = readTruthLog(run.truthLog());
    ASSERT_EQ(truth.size(), static_cast<std::size_t>(SENT));
    // The damaged ones are missing, the others in order.
    std::size_t next = 0;
    std::size_t missingBetween = 0;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const long stamp = decodeScanReply(replies[i])->stampMs;
        const std::size_t before = next;
        while (next < truth.size() && truth[next].stampMs != stamp) {
            ++next;
        }
        ASSERT_LT(next, truth.size()) << "stamp " << stamp << " was not sent";
        missingBetween += i == 0 ? 0 : next - before;
        ++next;
    }
    const std::size_t damaged = truth.size() - replies.size();
    ASSERT_GT(damaged, 0u) << "the seed damaged nothing";
    EXPECT_TRUE(laserScansMatchTheirReplies(file));

    const std::string at = " at " + std::string(MOMENT);
    EXPECT_EQ(countedIn(errors,
                        "urg-record: ([0-9]+) damaged replies" + at +
                            ", the last: data line with a wrong sum",
                        "urg-record: damaged reply" + at + ": data line with a wrong sum"),
              damaged)
        << errors;
    EXPECT_EQ(countedIn(errors, "urg-record: ([0-9]+) scans lost before the scan" + at,
                        "urg-record: 1 scan lost before the scan" + at),
              missingBetween)
        << errors;
    EXPECT_EQ(
        matching(errors, "urg-record: at " + std::string(MOMENT) + ": " + run.sim()->devicePath() +
                             ": link lost \\(sensor unplugged or port closed\\); the "
                             "recording stops")
            .size(),
        1u)
        << errors;
    const Lines lines = splitLines(errors);
    EXPECT_TRUE(std::regex_match(
        lines.back(),
        std::regex(
            "urg-record: ended \\(link lost\\) after [0-9.]+ s: " + std::to_string(replies.size()) +
            " scans, " + std::to_string(missingBetween) + " lost, " + std::to_string(damaged) +
            " damaged, in faults\\.mcap "
            "\\([0-9.]+ MB\\)")))
        << lines.back();
    EXPECT_EQ(errors.find('\r'), std::string::npos) << "a status line where there is no terminal";

    const std::vector<json> health = healthMessages(file);
    EXPECT_EQ(sumOf(health, "damaged_reply"), damaged);
    EXPECT_EQ(sumOf(health, "lost_scans"), missingBetween);
    ASSERT_GE(health.size(), 2u);
    EXPECT_EQ(health[health.size() - 2]["event"], "link_lost");
    EXPECT_EQ(health.back()["event"], "end");
    EXPECT_EQ(health.back()["state"], "link_lost");
    EXPECT_EQ(health.back()["damaged_replies"], std::to_string(damaged));
    // ERROR once the link is lost, WARN for each damaged reply (diagnostic levels).
    EXPECT_EQ(health.back()["level"], 2);
    EXPECT_EQ(health[health.size() - 2]["message"].get<std::string>().rfind("link lost: ", 0), 0u);
    for (const json& message : health) {
        if (message["event"] == "damaged_reply") {
            EXPECT_EQ(message["level"], 1) << message;
        }
    }
    const json session = metadataEntries(file, "session");
    EXPECT_EQ(session["ended_by"], "link lost");
    EXPECT_EQ(session["damaged_replies"], std::to_string(damaged));
    EXPECT_EQ(session["last_damage"], "data line with a wrong sum");
    EXPECT_EQ(session.count("laser_off"), 0u) << "the laser's state cannot be known";
}

// A sensor that falls silent: a passing failure, said once, and the
// recording goes on to its end (here the duration); the QT it does not
// answer then is said too, since its laser may be on.
TEST(UrgRecordFailure, ASilentSensorIsSaidOnceAndRecordedOnAndItsLaserStateIsSaid) {
    RecordingRun run({"--model", "A240", "--fault", "silent-after=5"});
    ASSERT_TRUE(run.sim()) << run.simError();
    auto recorder = run.startRecorder({"-o", "silent.mcap", "--duration", "2"});
    std::optional<int> status = recorder->waitForExit(10s);
    ASSERT_TRUE(status) << "still recording";
    EXPECT_EQ(*status, EXIT_SENSOR_ENDED);
    const Lines lines = splitLines(recorder->stderrText());
    ASSERT_EQ(lines.size(), 4u) << recorder->stderrText();
    const std::string device = run.sim()->devicePath();
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex("urg-record: at " + std::string(MOMENT) + ": " + device +
                             ": no scan within [0-9]+ ms.*; recording on")))
        << lines[1];
    EXPECT_EQ(lines[2].rfind("urg-record: " + device + ": the sensor answered, but not QT", 0), 0u)
        << lines[2];
    EXPECT_EQ(lines[3].rfind("urg-record: stopped at the duration after 2.0 s", 0), 0u) << lines[3];
    EXPECT_EQ(readLines(run.commandLog()).back(), "QT");

    McapReading reading = readMcap({run.path("silent.mcap")}, {false, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    const json& file = reading.files[0];
    EXPECT_EQ(rawReplies(file).size(), 5u);
    const json session = metadataEntries(file, "session");
    EXPECT_EQ(session["ended_by"], "duration");
    EXPECT_EQ(session["laser_off"], "false");
    const std::vector<json> health = healthMessages(file);
    std::size_t silences = 0;
    for (const json& message : health) {
        silences += message["event"] == "no_scans" ? 1 : 0;
    }
    EXPECT_EQ(silences, 1u) << "one spell, said once";
    EXPECT_EQ(health.back()["state"], "no_scans");
}

// One output that must be refused. The paths are relative to the run's folder, and `error` repeats
// them as they were given.
struct OutputCase {
    const char* name;
    Lines arguments;
    const char* fileThere;  // made before the run; null: none
    std::string error;      // after "urg-record: "
};

const OutputCase OUTPUT_CASES[] = {
    {"FolderMissing",
     {"-o", "missing/run.mcap"},
     nullptr,
     "cannot write missing/run.mcap: No such file or directory"},
    {"FileThere",
     {"-o", "there.mcap"},
     "there.mcap",
     "there.mcap: already there (--force replaces it)"},
    {"NumberedFileThere",
     {"--split-duration", "60", "-o", "run.mcap"},
     "run_3.mcap",
     "run_3.mcap: already there (--force replaces it)"},
    {"TriggerFolderMissing",
     {"--trigger", "-o", "missing/run.mcap"},
     nullptr,
     "cannot write missing: No such file or directory"},
    {"OutputIsAFolder", {"-o", "."}, nullptr, "cannot write .: Is a directory"},
};

class UrgRecordOutput : public testing::TestWithParam<OutputCase> {};

// Refused before the sensor is touched: the simulator hears nothing.
TEST_P(UrgRecordOutput, IsRefusedBeforeConnecting) {
    const OutputCase& c = GetParam();
    RecordingRun run({"--model", "A240"});
    ASSERT_TRUE(run.sim()) << run.simError();
    if (c.fileThere) {
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the recorder starts.
        std::ofstream(run.path(c.fileThere)) << "keep me";
    }
    auto recorder = run.startRecorder(c.arguments);
    std::optional<int> status = recorder->waitForExit(RECORDER_END_TIMEOUT);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, EXIT_NOT_RECORDED);
    // The whole of standard error is compared, so a second line, such as a summary, would fail
    // too.
    EXPECT_EQ(recorder->stderrText(), "urg-record: " + c.error + "\n");
    EXPECT_TRUE(readLines(run.commandLog()).empty());
    if (c.fileThere) {
        // The length of "keep me": the refused run has neither emptied the file nor added to it.
        EXPECT_EQ(std::filesystem::file_size(run.path(c.fileThere)), 7u);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, UrgRecordOutput, testing::ValuesIn(OUTPUT_CASES), CaseName());

// A FIFO, with no reader or with one, is no file to record to: refused at
// once, where opening it once waited for ever with the stop signals blocked.
TEST(UrgRecordFailure, AFifoIsNoOutputEvenWithForce) {
    RecordingRun run({"--model", "A240"});
    ASSERT_TRUE(run.sim()) << run.simError();
    ASSERT_EQ(mkfifo(run.path("pipe.mcap").c_str(), 0600), 0);
    auto recorder = run.startRecorder({"--force", "-o", "pipe.mcap"});
    std::optional<int> status = recorder->waitForExit(RECORDER_END_TIMEOUT);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, EXIT_NOT_RECORDED);
    EXPECT_EQ(recorder->stderrText(), "urg-record: cannot write pipe.mcap: not a regular file\n");
    EXPECT_TRUE(readLines(run.commandLog()).empty());
}

TEST(UrgRecordFailure, ForceReplacesAFileThere) {
    RecordingRun run({"--model", "A240"});
    ASSERT_TRUE(run.sim()) << run.simError();
    std::ofstream(run.path("there.mcap")) << "replace me";
    auto recorder = run.startRecorder({"--force", "--duration", "0.5", "-o", "there.mcap"});
    std::optional<int> status = recorder->waitForExit(RECORDER_END_TIMEOUT);
    ASSERT_TRUE(status) << "still recording";
    EXPECT_EQ(*status, 0) << recorder->stderrText();
    // The old text is no MCAP file, so one that reads as complete shows that it was replaced and
    // not appended to.
    auto own = checkMcapFile(run.path("there.mcap"));
    ASSERT_TRUE(own.ok()) << own.detail();
    EXPECT_TRUE(own->complete);
}

// No sensor: its one line, and no empty file left behind.
TEST(UrgRecordFailure, NoSensorLeavesNoFile) {
    ScratchFolder folder("urg-record-no-sensor");
    SpawnOptions options;
    options.argv = {URG_RECORD_PATH, "/dev/no-such-sensor", "-o", "run.mcap"};
    // Keeps a sensor named in the tester's environment out of this run.
    options.unsetEnv = {"URG_DEVICE"};
    // The relative output name lands in this folder, where the last check looks for it.
    options.workingDirectory = folder.path();
    ChildProcess recorder(options);
    std::optional<int> status = recorder.waitForExit(RECORDER_END_TIMEOUT);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, EXIT_NOT_RECORDED);
    EXPECT_EQ(recorder.stderrText().rfind("urg-record: /dev/no-such-sensor: no such device", 0), 0u)
        << recorder.stderrText();
    EXPECT_EQ(splitLines(recorder.stderrText()).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/run.mcap"));
}

// The disk fills up mid-recording (a small file system of the recorder's
// own, in a mount namespace of its own): said at once, the stream stopped,
// and the file reads back up to where it could be written.
TEST(UrgRecordFailure, FullDiskStopsTheRecordingAndKeepsWhatWasWritten) {
    ProcessResult probe = runProcess({"unshare", "--mount", "--map-root-user", "true"});
    if (probe.exitStatus != 0) {
        GTEST_SKIP() << "no mount namespace of its own here: " << probe.stderrText;
    }
    RecordingRun run({"--model", "C270"});
    ASSERT_TRUE(run.sim()) << run.simError();
    const std::string small = run.path("small");
    std::filesystem::create_directory(small);
    // The file system goes with the namespace: its file is copied out first.
    const std::string script =
        "mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 125; cd \"$1\"; shift; \"$@\"; "
        "status=$?; cp full.mcap ..; exit $status";
    SpawnOptions options;
    options.argv = {
        "unshare", "--mount",       "--map-root-user",       "sh", "-c",       script, "sh",
        small,     URG_RECORD_PATH, run.sim()->devicePath(), "-o", "full.mcap"};
    ChildProcess recorder(options);
    std::optional<int> status = recorder.waitForExit(10s);
    ASSERT_TRUE(status) << "still recording";
    if (*status == 125) {
        GTEST_SKIP() << "no file system of its own here: " << recorder.stderrText();
    }
    EXPECT_EQ(*status, EXIT_WRITE_FAILED) << recorder.stderrText();
    const Lines lines = splitLines(recorder.stderrText());
    ASSERT_EQ(lines.size(), 3u) << recorder.stderrText();
    EXPECT_TRUE(std::regex_match(lines[1],
                                 std::regex("urg-record: at " + std::string(MOMENT) +
                                            ": cannot write full\\.mcap: No space left on device; "
                                            "the recording stops")))
        << lines[1];
    EXPECT_EQ(lines[2].rfind("urg-record: ended (write failed) after ", 0), 0u) << lines[2];
    EXPECT_EQ(readLines(run.commandLog()).back(), "QT");

    McapReading reading = readMcap({run.path("full.mcap")}, {true, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    const Lines replies = rawReplies(reading.files[0]);
    EXPECT_GT(replies.size(), 10u);
    EXPECT_TRUE(holdsEveryScanSent(replies, readTruthLog(run.truthLog()), SIZE_MAX));
    // The last line counts the scans the file holds, not those received.
    std::smatch counted;
    ASSERT_TRUE(std::regex_search(lines[2], counted, std::regex(" s: ([0-9]+) scans?, ")))
        << lines[2];
    EXPECT_EQ(std::stoul(counted[1]), replies.size()) << lines[2];
    auto own = checkMcapFile(run.path("full.mcap"));
    ASSERT_TRUE(own.ok()) << own.detail();
    EXPECT_EQ(own->wholeBytes, std::filesystem::file_size(run.path("full.mcap")));
}

// On a terminal a status line, redrawn in place about once a second.
TEST(UrgRecordTerminal, ShowsTheStatusLineOnATerminalOnly) {
    RecordingRun run({"--model", "C270"});
    ASSERT_TRUE(run.sim()) << run.simError();
    // script hands this to a shell as one string, so the paths are in single quotes; a path that
    // held such a quote would break it.
    const std::string command = std::string("'") + URG_RECORD_PATH + "' '" +
                                run.sim()->devicePath() + "' --duration 2.5 -o '" +
                                run.path("status.mcap") + "'";
    SpawnOptions options;
    // script runs the command on a pseudo-terminal. With -e it exits with the command's status,
    // which makes the check below one of the recorder; its own copy of the output goes to
    // /dev/null.
    options.argv = {"script", "-qfec", command, "/dev/null"};
    ChildProcess terminal(options);
    std::optional<int> status = terminal.waitForExit(10s);
    ASSERT_TRUE(status) << "still recording";
    EXPECT_EQ(*status, 0) << terminal.stdoutText();
    const std::string shown = terminal.stdoutText();
    // Each redraw goes back to the start of the line and clears it (ESC [K) before writing.
    const std::regex statusLine(
        "\r\033\\[Kurg-record: 0:00:0[12]  [0-9]+ scans  [0-9]+\\.[0-9] of "
        "40\\.0 scans/s  0 lost  [0-9]+\\.[0-9] MB in [^\r\n]*status\\.mcap");
    const auto shownLines = std::distance(
        std::sregex_iterator(shown.begin(), shown.end(), statusLine), std::sregex_iterator());
    // A run of 2.5 s has redraws at 1 s and 2 s, and ends before a third.
    EXPECT_EQ(shownLines, 2) << shown;
    // The last line comes after the status line is taken away.
    EXPECT_NE(shown.find("\r\033[Kurg-record: stopped at the duration after 2.5 s: "),
              std::string::npos)
        << shown;
}

TEST(UrgRecordTerminal, SigusrOneWithoutTriggerIsIgnoredAndSaid) {
    RecordingRun run({"--model", "C270"});
    ASSERT_TRUE(run.sim()) << run.simError();
    auto recorder = run.startRecorder({"-o", "plain.mcap"});
    // SIGUSR1 ends a process that does not handle it, so the signal waits until the recorder is
    // known to be streaming.
    ASSERT_TRUE(run.waitForStream(C270_STREAM_COMMAND)) << recorder->stderrText();
    ASSERT_EQ(kill(recorder->pid(), SIGUSR1), 0);
    // Leaves time between the two signals, so that the first is dealt with before SIGINT ends the
    // run.
    ASSERT_TRUE(run.waitForScansSent(20, 5s));
    ASSERT_EQ(kill(recorder->pid(), SIGINT), 0);
    std::optional<int> status = recorder->waitForExit(RECORDER_END_TIMEOUT);
    ASSERT_TRUE(status) << "still recording";
    EXPECT_EQ(*status, 0) << recorder->stderrText();
    EXPECT_EQ(matching(recorder->stderrText(), "urg-record: SIGUSR1 at " + std::string(MOMENT) +
                                                   " ignored: it is the trigger of --trigger only")
                  .size(),
              1u)
        << recorder->stderrText();
}

// Run by urg-sim --exec, the recorder finds the sensor through URG_DEVICE.
TEST(UrgRecordTerminal, RecordsTheDeviceThatUrgDeviceNames) {
    ScratchFolder folder("urg-record-exec");
    const std::string path = folder.path() + "/exec.mcap";
    ProcessResult run = runProcess({simulatorPath(), "--model", "A240", "--exec", URG_RECORD_PATH,
                                    "--duration", "0.5", "-o", path},
                                   10s);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    McapReading reading = readMcap({path});
    ASSERT_TRUE(reading.ok) << reading.error;
    const std::string device = metadataEntries(reading.files[0], "sensor")["device"];
    EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
}

TEST(UrgRecordTerminal, HelpAndBadUsage) {
    ProcessResult help = runProcess({URG_RECORD_PATH, "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.stdoutText.rfind("Usage: urg-record [OPTIONS] [DEVICE] -o FILE.mcap\n", 0), 0u);
    EXPECT_EQ(help.stderrText, "");
    ProcessResult bad = runProcess({URG_RECORD_PATH, "/dev/ttyACM0"});
    EXPECT_EQ(bad.exitStatus, EXIT_BAD_USAGE);
    EXPECT_EQ(bad.stdoutText, "");
    // Bad usage gives the reason and then the same help text, but on standard error, so that
    // standard output stays empty. The missing output is what is told, whether or not the device
    // named exists.
    EXPECT_EQ(bad.stderrText,
              "urg-record: no output file: name one with -o FILE.mcap\n" + help.stdoutText);
}

}  // namespace
}  // namespace qrk::test
