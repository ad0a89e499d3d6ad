// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the tests of the urg-record program share: a simulated sensor with
// its command and truth logs in a scratch folder, the recorder run against
// it, and the checks of a recording against what the simulator sent.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "McapReading.h"
#include "ScanCommand.h"
#include "ScratchFolder.h"
#include "SimProcess.h"

namespace qrk::test {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The stream commands the library sends to each class of urg-sim, as its
// command log has them.
inline constexpr char A240_STREAM_COMMAND[] = "MD0044072501000";
inline constexpr char C270_STREAM_COMMAND[] = "MD0000108001000";

// One line of urg-sim's --truth-log: a scan's stamp as sent and when the
// sensor took it, on the host's system clock.
struct TruthLine {
    long stampMs = 0;
    std::int64_t systemNs = 0;
};
std::vector<TruthLine> readTruthLog(const std::string& path);

// A stream scan's reply as received, decoded as a stream of `values`: its
// stamp and ranges (the nearest echoes), and for the multi-echo kinds every
// echo, scip::MAX_ECHOES slots a range, with their intensities if sent.
struct SentScan {
    long stampMs = 0;
    std::vector<long> rangesMm;
    std::vector<long> echoRangesMm;
    std::vector<long> echoIntensities;
    std::vector<std::uint8_t> echoCounts;
};
std::optional<SentScan> decodeScanReply(const std::string& reply,
                                        scip::StepValues values = scip::StepValues::Distance);

// urg-sim with `arguments` and a command log and truth log of its own, and
// urg-record runs against it, in one scratch folder. A replay keeps no truth
// log: its stamps and times are the recording's.
enum class TruthLog { Kept, None };
class RecordingRun {
  public:
    explicit RecordingRun(const Lines& simArguments, const std::string& name = "urg-record",
                          TruthLog truthLog = TruthLog::Kept);

    // Null when urg-sim did not start; simError() says why.
    SimProcess* sim() { return sim_.get(); }
    const std::string& simError() const { return simError_; }

    std::string path(const std::string& name) const { return folder_.path() + "/" + name; }
    const std::string& commandLog() const { return commandLog_; }
    const std::string& truthLog() const { return truthLog_; }

    // Starts urg-record with the simulator's device first, then `arguments`,
    // in the scratch folder, URG_DEVICE unset.
    std::unique_ptr<ChildProcess> startRecorder(const Lines& arguments) const;
    // Waits until the simulator has received `streamCommand`: the recorder
    // has begun.
    bool waitForStream(const std::string& streamCommand, std::chrono::milliseconds timeout = 5s);
    // Waits until the simulator has sent `count` scans since it started.
    bool waitForScansSent(std::size_t count, std::chrono::milliseconds timeout);

  private:
    ScratchFolder folder_;
    std::string commandLog_;
    std::string truthLog_;
    std::unique_ptr<SimProcess> sim_;
    std::string simError_;
};

// The raw scan replies of a file as the outside reader gave them (it must
// have read with `full`), in order.
Lines rawReplies(const nlohmann::json& file);
// The statuses of a file's /diagnostics messages (read with `full`), in
// order: each its values by their keys (as text), with its level, name,
// message and hardware_id.
std::vector<nlohmann::json> healthMessages(const nlohmann::json& file);
// The entries of the file's metadata record `name`; null when there is none.
nlohmann::json metadataEntries(const nlohmann::json& file, const std::string& name);

// True, or what is wrong: the stamps of `replies` are those of `truth` from
// its first line on, one to one, and at most `lateScans` more were sent after
// the last (while the recorder stopped).
testing::AssertionResult holdsEveryScanSent(const Lines& replies,
                                            const std::vector<TruthLine>& truth,
                                            std::size_t lateScans);

// True, or what is wrong: each LaserScan of the file (read with `full`) has
// the ranges of its raw reply (a stream of `values`) in metres, and its stamp
// is its publish time.
testing::AssertionResult laserScansMatchTheirReplies(
    const nlohmann::json& file, scip::StepValues values = scip::StepValues::Distance);

// True, or what is wrong: each MultiEchoLaserScan of the file (read with
// `full`) has every echo of its raw reply (a stream of the multi-echo
// `values`) in metres, and their intensities as sent, or none.
testing::AssertionResult echoScansMatchTheirReplies(const nlohmann::json& file,
                                                    scip::StepValues values);

}  // namespace qrk::test
