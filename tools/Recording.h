// SPDX-License-Identifier: Apache-2.0
#pragma once

// A recording that urg-record made (its layout: RecordingLayout.h), as
// urg-sim --replay plays it: the sensor's VV, PP and II replies (the
// attachments of those names), the stream command it was recorded with, and
// the scan replies of the raw channel exactly as they were received, with
// their log times (arrival of their last byte, ns since the epoch). Both
// layouts play: the raw channel's messages as UInt8MultiArrays (layout 2),
// or as the bytes themselves (layout 1).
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
#include "RecordingLayout.h"
#include "SimResult.h"

namespace qrk::sim {

class Recording {
  public:
    // Reads the recording at `path`. Fails with BadFile, one line naming the
    // file and where in it, when it cannot be read, has no raw channel, lacks
    // one of the attachments or has one larger than a reply can be, names no
    // stream command (in the raw channel's metadata, or the "sensor"
    // metadata's), holds no whole scan, gives a scan interval outside what a
    // sensor can have, or has scans that span more than a recording can
    // (recording::LONGEST_RECORDING).
    static SimResult<std::unique_ptr<Recording>> load(const std::string& path);

    // The replies to VV, PP and II as recorded, echo line to empty line.
    const std::string& versionReply() const { return versionReply_; }
    const std::string& parameterReply() const { return parameterReply_; }
    const std::string& statusReply() const { return statusReply_; }

    // The stream command (MD, MS, ME, ND, NE) the scans answer, without its terminator.
    const std::string& streamCommand() const { return streamCommand_; }

    // The time between two scans the recorder set down (the raw channel's
    // scan_interval_us), else the median of the recorded intervals; nothing
    // when neither is there (a single scan without the metadata). Within
    // recording::SHORTEST_SCAN_INTERVAL and LONGEST_SCAN_INTERVAL.
    std::optional<std::chrono::nanoseconds> scanInterval() const { return scanInterval_; }

    std::size_t scanCount() const { return scans_.size(); }
    // The scans' log times in the order they were written; the sum of their
    // intervals that are not negative is within recording::LONGEST_RECORDING.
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
    bool rawInCdr_ = false;  // layout 2: each reply a UInt8MultiArray
    std::string warning_;
    std::vector<std::uint8_t> record_;  // room for scanReply()'s record
};

// True when the file at `path` starts with the MCAP magic; false when it
// does not or cannot be read (its loader then says why).
bool isMcapFile(const std::string& path);

}  // namespace qrk::sim
