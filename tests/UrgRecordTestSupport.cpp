// SPDX-License-Identifier: Apache-2.0
#include "UrgRecordTestSupport.h"

#include <fstream>
#include <sstream>

#include "FileLines.h"
#include "ScipCodec.h"

namespace qrk::test {

namespace {

using nlohmann::json;

// Splits a publish time in nanoseconds into the two fields of a scan's stamp: 1'500'000'000 gives
// sec 1 by division and nanosec 500'000'000 by remainder.
constexpr std::int64_t NS_PER_S = 1'000'000'000;
constexpr double METRES_PER_MM = 0.001;

// The id of the channel of `topic`; 0 when there is none.
int channelOf(const json& file, const std::string& topic) {
    for (const json& channel : file["channels"]) {
        if (channel["topic"] == topic) {
            return channel["id"].get<int>();
        }
    }
    // Callers compare message channels with this result without checking it, so a file lacking the
    // topic yields an empty list as long as no message carries channel 0.
    return 0;
}

// A reading as the outside reader gives it is the value sent in
// millimetres: in metres, or an error code as +Inf, -Inf or NaN by its
// meaning (RangeReadingTest).
bool readingIs(const json& reading, long sentMm, float rangeMin) {
    // The product is taken in double and narrowed to float once, because the comparison below is
    // exact, with no tolerance: a reading that was rounded in another way would not match.
    const float metres = static_cast<float>(sentMm * METRES_PER_MM);
    // With a rangeMin of 0.02, 19 mm gives 0.019 and must have been read as text, while 1234 mm
    // must be the number 1.234. Which text it is does not matter here.
    return metres < rangeMin ? reading.is_string()
                             : reading.is_number() && reading.get<float>() == metres;
}

// The messages of the file's raw channel, in order.
std::vector<json> rawMessages(const json& file) {
    // Applies the same filter in the same order as rawReplies, so index i in both lists means the
    // same message; laserScansMatchTheirReplies pairs them that way.
    const int rawChannel = channelOf(file, "/scan/scip");
    std::vector<json> raw;
    for (const json& message : file["rosMessages"]) {
        if (message["channel"] == rawChannel) {
            raw.push_back(message);
        }
    }
    return raw;
}

}  // namespace

std::vector<TruthLine> readTruthLog(const std::string& path) {
    std::vector<TruthLine> lines;
    for (const std::string& text : readLines(path)) {
        // Skipping the header keeps entry 0 the first scan sent, which holdsEveryScanSent relies
        // on when it pairs scans by position.
        if (text.empty() || text[0] == '#') {
            continue;
        }
        std::istringstream fields(text);
        TruthLine line;
        // Both numbers must parse, or the line is dropped without an error and later scans move up
        // one place.
        if (fields >> line.stampMs >> line.systemNs) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::optional<SentScan> decodeScanReply(const std::string& reply, scip::StepValues values) {
    scip::ParsedReply parsed = scip::parseReply(reply);
    if (!parsed.ok()) {
        return std::nullopt;
    }
    // The reply's framing has been parsed by now; `values` decides how its body is split into
    // ranges, echoes and intensities, so it must be the kind the stream was requested with.
    std::optional<scip::ScanData> data =
        scip::decodeScanBody(parsed->body, scip::RANGE_CHARS, values);
    if (!data) {
        return std::nullopt;
    }
    // Filled by position, so the order must follow SentScan's fields. Three of them are vectors of
    // long, and swapping two of those would still compile.
    return SentScan{data->timestampMs, data->values, data->echoRanges, data->echoIntensities,
                    data->echoCounts};
}

// The log paths are built by path(), which reads folder_, so folder_ must stay declared before
// them: members are initialised in declaration order.
RecordingRun::RecordingRun(const Lines& simArguments, const std::string& name, TruthLog truthLog)
    : folder_(name), commandLog_(path("commands.txt")), truthLog_(path("truth.txt")) {
    Lines arguments = {"--log", commandLog_};
    // truthLog_ holds a path either way, but without this option the simulator is not told to
    // write there, so waitForScansSent is of use only with TruthLog::Kept.
    if (truthLog == TruthLog::Kept) {
        arguments.insert(arguments.end(), {"--truth-log", truthLog_});
    }
    arguments.insert(arguments.end(), simArguments.begin(), simArguments.end());
    sim_ = SimProcess::start(arguments);
    if (!sim_) {
        // A failed start does not end the constructor with an error; the reason is kept for the
        // test to report once it finds sim() null.
        simError_ = lastStartError();
    }
}

std::unique_ptr<ChildProcess> RecordingRun::startRecorder(const Lines& arguments) const {
    SpawnOptions options;
    // Dereferences sim_, so a test must have checked that sim() is not null before it starts a
    // recorder.
    options.argv = {URG_RECORD_PATH, sim_->devicePath()};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.unsetEnv = {"URG_DEVICE"};
    // A relative output name among the arguments lands in the scratch folder, where path(name)
    // finds it.
    options.workingDirectory = folder_.path();
    return std::make_unique<ChildProcess>(options);
}

bool RecordingRun::waitForStream(const std::string& streamCommand,
                                 std::chrono::milliseconds timeout) {
    return waitForLine(commandLog_, streamCommand, timeout);
}

bool RecordingRun::waitForScansSent(std::size_t count, std::chrono::milliseconds timeout) {
    // To wait for 5 scans is to wait for 6 lines.
    return waitForLineCount(truthLog_, count + 1, timeout);  // its header first
}

Lines rawReplies(const json& file) {
    const int channel = channelOf(file, "/scan/scip");
    Lines replies;
    for (const json& message : file["rosMessages"]) {
        if (message["channel"] == channel) {
            // The reader gives the message's bytes as hex text; they are turned back into the
            // reply as received, which decodeScanReply can parse.
            replies.push_back(fromHex(message["value"]["data"]));
        }
    }
    return replies;
}

std::vector<json> healthMessages(const json& file) {
    const int channel = channelOf(file, "/diagnostics");
    std::vector<json> statuses;
    for (const json& message : file["rosMessages"]) {
        if (message["channel"] != channel) {
            continue;
        }
        // One message may hold several statuses, so the result can be longer than the number of
        // messages.
        for (const json& status : message["value"]["status"]) {
            json values = {{"level", status["level"]},
                           {"name", status["name"]},
                           {"message", status["message"]},
                           {"hardware_id", status["hardware_id"]}};
            for (const json& value : status["values"]) {
                // Values are put beside the four fixed fields and written after them: a key such
                // as "level" would replace the fixed one, and of a repeated key the last value
                // stays.
                values[value["key"].get<std::string>()] = value["value"];
            }
            statuses.push_back(values);
        }
    }
    return statuses;
}

json metadataEntries(const json& file, const std::string& name) {
    for (const json& record : file["metadata"]) {
        if (record["name"] == name) {
            return record["entries"];
        }
    }
    // Becomes a JSON null, which differs from the entries of a record that exists but is empty.
    return nullptr;
}

testing::AssertionResult holdsEveryScanSent(const Lines& replies,
                                            const std::vector<TruthLine>& truth,
                                            std::size_t lateScans) {
    // Must come first: it keeps truth[i] within bounds in the loop and the unsigned subtraction
    // after it from wrapping.
    if (replies.size() > truth.size()) {
        return testing::AssertionFailure()
               << replies.size() << " scans recorded, " << truth.size() << " sent";
    }
    for (std::size_t i = 0; i < replies.size(); ++i) {
        std::optional<SentScan> scan = decodeScanReply(replies[i]);
        if (!scan) {
            return testing::AssertionFailure() << "scan " << i << " does not decode";
        }
        // Pairing by position exposes a gap where it occurs: with stamps 10, 35, 60 sent and 10,
        // 60 recorded, scan 1 fails as 60 against 35.
        if (scan->stampMs != truth[i].stampMs) {
            return testing::AssertionFailure() << "scan " << i << " has stamp " << scan->stampMs
                                               << ", the " << i << "th sent " << truth[i].stampMs;
        }
    }
    // All recorded scans matched by now, so the difference is what was sent after the last one.
    // With 100 sent and 98 recorded, a lateScans of 2 passes and 1 fails.
    if (truth.size() - replies.size() > lateScans) {
        return testing::AssertionFailure()
               << replies.size() << " scans recorded of " << truth.size() << " sent";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult laserScansMatchTheirReplies(const json& file, scip::StepValues values) {
    const Lines replies = rawReplies(file);
    const json& scans = file["scans"];
    // Equal counts make the indexing by i below valid. A file with neither scans nor replies
    // passes, so a test that expects scans has to check their number itself.
    if (scans.size() != replies.size()) {
        return testing::AssertionFailure()
               << scans.size() << " LaserScans for " << replies.size() << " replies";
    }
    const std::vector<json> raw = rawMessages(file);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const json& scan = scans[i];
        // Both carry the scan's time as the library estimates it, apart from
        // the reply's arrival (the log time).
        if (raw[i]["publishTime"] != scan["publishTime"] || raw[i]["logTime"] != scan["logTime"]) {
            return testing::AssertionFailure()
                   << "scan " << i << ": the raw reply's times " << raw[i]["logTime"] << ", "
                   << raw[i]["publishTime"] << " are not its LaserScan's " << scan["logTime"]
                   << ", " << scan["publishTime"];
        }
        std::optional<SentScan> sent = decodeScanReply(replies[i], values);
        if (!sent || scan["ranges"].size() != sent->rangesMm.size()) {
            return testing::AssertionFailure() << "scan " << i << ": ranges differ in number";
        }
        // The limit comes from the recorded scan itself, so it decides which readings count as
        // error codes but is not itself checked.
        const float rangeMin = scan["rangeMin"].get<float>();
        for (std::size_t k = 0; k < sent->rangesMm.size(); ++k) {
            if (!readingIs(scan["ranges"][k], sent->rangesMm[k], rangeMin)) {
                return testing::AssertionFailure()
                       << "scan " << i << ", reading " << k << ": " << scan["ranges"][k]
                       << " m, sent " << sent->rangesMm[k] << " mm";
            }
        }
        // The time is held as decimal text, so it is converted before the arithmetic.
        const std::int64_t publishNs = std::stoll(scan["publishTime"].get<std::string>());
        if (scan["stamp"]["sec"].get<std::int64_t>() != publishNs / NS_PER_S ||
            scan["stamp"]["nanosec"].get<std::int64_t>() != publishNs % NS_PER_S) {
            return testing::AssertionFailure() << "scan " << i << ": stamp is not its time";
        }
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult echoScansMatchTheirReplies(const json& file, scip::StepValues values) {
    const Lines replies = rawReplies(file);
    const json& scans = file["echoScans"];
    if (scans.size() != replies.size()) {
        return testing::AssertionFailure()
               << scans.size() << " MultiEchoLaserScans for " << replies.size() << " replies";
    }
    const bool withIntensity = values == scip::StepValues::EchoesIntensity;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const json& scan = scans[i];
        std::optional<SentScan> sent = decodeScanReply(replies[i], values);
        // The counts are widened from uint8_t to int to compare whole vectors; equality covers
        // both the number of readings and the echoes of each, which bounds the loops below.
        if (!sent || scan["echoCounts"].get<std::vector<int>>() !=
                         std::vector<int>(sent->echoCounts.begin(), sent->echoCounts.end())) {
            return testing::AssertionFailure() << "scan " << i << ": echoes differ in number";
        }
        // A stream without intensities must have recorded none at all; one with them needs an
        // entry for each reading, even one without echoes.
        if (scan["intensities"].size() != (withIntensity ? sent->echoCounts.size() : 0)) {
            return testing::AssertionFailure() << "scan " << i << ": intensities differ in number";
        }
        const float rangeMin = scan["rangeMin"].get<float>();
        for (std::size_t k = 0; k < sent->echoCounts.size(); ++k) {
            for (std::size_t j = 0; j < sent->echoCounts[k]; ++j) {
                // The file nests echoes by reading, while the decoded reply is flat with a fixed
                // stride, unused slots included. Were MAX_ECHOES 3, echo 1 of reading 2 would be
                // slot 7.
                const std::size_t slot = k * scip::MAX_ECHOES + j;
                const bool intensityMatches =
                    !withIntensity ||
                    scan["intensities"][k][j] == static_cast<double>(sent->echoIntensities[slot]);
                if (!readingIs(scan["ranges"][k][j], sent->echoRangesMm[slot], rangeMin) ||
                    !intensityMatches) {
                    return testing::AssertionFailure()
                           << "scan " << i << ", reading " << k << ", echo " << j << ": "
                           << scan["ranges"][k][j] << " m, sent " << sent->echoRangesMm[slot]
                           << " mm";
                }
            }
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace qrk::test
