// SPDX-License-Identifier: Apache-2.0
#pragma once

// One MCAP file of a session, as the recording's layout has it: the Header
// at creation; at begin() the "sensor" metadata, the VV, PP and II replies as
// attachments, the schemas and channels, so that the file
// stands alone; then the messages; and at a clean close the "session"
// metadata and the summary. Durability is McapWriter's (see McapWriter.h):
// whatever keepDurable() has handed over survives a killed recorder.
//
// Every call blocks while it writes; not thread-safe. After a failure in
// writing every call answers with that failure.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <urg/LinkHealth.h>

#include "McapWriter.h"
#include "SessionMetadata.h"

namespace qrk::record {

// The channels of a recording, each a ROS 2 message in CDR.
enum class Topic : std::uint8_t {
    RawScan,    // /scan/scip: a scan's reply as received, a UInt8MultiArray
    LaserScan,  // /scan: the scan as a LaserScan
    Echoes,     // /scan/echoes: every echo, as a MultiEchoLaserScan
    Health,     // /diagnostics: the link's health as a DiagnosticArray
};

// A message as the session hands it to its files; `data` is borrowed.
struct SessionMessage {
    Topic topic = Topic::RawScan;
    WallTimeNs logTime{};
    WallTimeNs publishTime{};
    // When it came, on the steady clock: what files are cut and kept by.
    std::chrono::steady_clock::time_point arrival{};
    ByteView data;
};

class RecordingFile {
  public:
    // Creates the file and writes the Header. Fails with AlreadyExists when
    // it is there and `replaceExisting` is false, or as McapWriter::create.
    // With `echoes` the file has the echoes' channel too.
    static McapResult<std::unique_ptr<RecordingFile>> create(
        const std::string& path, bool replaceExisting,
        mcap::ChunkCompression compression = mcap::ChunkCompression::None, bool echoes = false);

    // Writes what makes the file stand alone (see above), from `sensor`.
    // Once; write() calls it on its own when it has not been called.
    McapResult<Done> begin(const SessionSensor& sensor);
    bool begun() const { return channels_.has_value(); }

    // One message; `sensor` is what begin() takes, if it is due.
    McapResult<Done> write(const SessionSensor& sensor, const SessionMessage& message);

    McapResult<Done> keepDurable(std::chrono::steady_clock::time_point now) {
        return writer_->keepDurable(now);
    }
    // Everything written so far onto the disk now.
    McapResult<Done> sync() { return writer_->sync(); }

    // Writes the "session" metadata of `health` and `end` (the file's scans
    // filled in), then the summary, and closes the file.
    McapResult<Done> close(const LinkHealth& health, FileEnd end);

    // Removes a file that is no longer wanted (nothing was recorded into
    // it); the object is spent.
    void discard();

    const std::string& path() const { return path_; }
    // The file's length so far, and at most what closing it now adds.
    std::uint64_t bytes() const { return writer_->bytesSoFar(); }
    std::uint64_t closingBytesAtMost() const { return writer_->closingBytesAtMost(); }
    // Scans written (their raw messages), and the arrival of the first.
    std::uint64_t scans() const { return scans_; }
    // Of those, the scans the file holds as it stands (after a failure to
    // write, what stays in it).
    std::uint64_t scansInFile() const {
        return channels_ ? writer_->messagesInFile(channels_->rawScan) : 0;
    }
    std::optional<std::chrono::steady_clock::time_point> firstScanArrival() const {
        return firstScanArrival_;
    }

  private:
    RecordingFile(std::unique_ptr<McapWriter> writer, std::string path, bool echoes)
        : writer_(std::move(writer)), path_(std::move(path)), echoes_(echoes) {}

    struct ChannelIds {
        std::uint16_t rawScan;
        std::uint16_t laserScan;
        std::uint16_t health;
        std::uint16_t echoes;  // 0 in a file without them
    };

    std::unique_ptr<McapWriter> writer_;
    std::string path_;
    bool echoes_;
    std::optional<ChannelIds> channels_;
    std::uint64_t scans_ = 0;
    std::optional<std::chrono::steady_clock::time_point> firstScanArrival_;
};

}  // namespace qrk::record
