// SPDX-License-Identifier: Apache-2.0
#pragma once

// A recording that urg-record made, as urg-sim --replay plays it: the
// sensor's VV, PP and II replies (the attachments of those names), the
// stream command it was recorded with, and the scan replies of the raw
// channel "/scan/scip" exactly as they were received, with their log times
// (arrival of their last byte, ns since the epoch).
//
// load() reads the file once, front to back, and keeps of each scan only its
// log time and where it stands; scanReply() reads its bytes again when it is
// played, so memory grows by a few bytes a scan, not by the scans' bytes.
// A file cut short (a recorder killed) or damaged partway plays the whole
// scans before the cut or the damage; warning() says so.
//
// Blocks while it reads. Not thread-safe.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "McapReader.h"
#include "SimResult.h"

namespace qrk::sim {

class Recording {
  public:
    // The channel of the scan replies as received, and its encoding.
    static constexpr char RAW_TOPIC[] = "/scan/scip";
    static constexpr char RAW_ENCODING[] = "scip2";
    // The attachments' names: the commands whose replies they hold.
    static constexpr const char* REPLY_ATTACHMENTS[] = {"VV", "PP", "II"};

    // Reads the recording at `path`. Fails with BadFile, one line naming the
    // file, when it cannot be read, has no raw channel, lacks one of the
    // attachments, names no stream command (in the raw channel's metadata,
    // or the "sensor" metadata's) or holds no whole scan.
    static SimResult<std::unique_ptr<Recording>> load(const std::string& path);

    // The replies to VV, PP and II as recorded, echo line to empty line.
    const std::string& versionReply() const { return versionReply_; }
    const std::string& parameterReply() const { return parameterReply_; }
    const std::string& statusReply() const { return statusReply_; }

    // The MD or MS command the scans answer, without its terminator.
    const std::string& streamCommand() const { return streamCommand_; }

    // The time between two scans the recorder set down (the raw channel's
    // scan_interval_us), else the median of the recorded intervals; nothing
    // when neither is there (a single scan without the metadata).
    std::optional<std::chrono::nanoseconds> scanInterval() const { return scanInterval_; }

    std::size_t scanCount() const { return scans_.size(); }
    // The scans' log times in the order they were written.
    std::vector<std::uint64_t> logTimesNs() const;

    // One line about a file cut short or damaged; empty when it was whole.
    const std::string& warning() const { return warning_; }

    // The bytes of scan `index` (below scanCount()) exactly as recorded.
    // Fails with BadFile when the file can no longer be read there (it was
    // changed or removed while playing).
    SimResult<std::string> scanReply(std::size_t index);

    const std::string& path() const { return reader_->path(); }

  private:
    struct Scan {
        std::uint64_t logTimeNs;
        McapPosition position;
    };
    class Loader;

    explicit Recording(std::unique_ptr<McapReader> reader) : reader_(std::move(reader)) {}

    std::unique_ptr<McapReader> reader_;
    std::string versionReply_;
    std::string parameterReply_;
    std::string statusReply_;
    std::string streamCommand_;
    std::optional<std::chrono::nanoseconds> scanInterval_;
    std::vector<Scan> scans_;
    std::string warning_;
    std::vector<std::uint8_t> record_;  // room for scanReply()'s record
};

// True when the file at `path` starts with the MCAP magic; false when it
// does not or cannot be read (its loader then says why).
bool isMcapFile(const std::string& path);

}  // namespace qrk::sim
