// SPDX-License-Identifier: Apache-2.0
#pragma once

// Where a session's messages go, as its plan says: one whole file; numbered
// files, each begun before a scan that would take the one before past its
// size or once its time is up, with no scan lost or written twice between
// two; or, for a trigger, a ring of the last moments in memory and a numbered
// file on each trigger with the ring's messages and those that follow until
// the trigger's time is up. Every file stands alone (RecordingFile.h).
//
// What it did that a user is told about is queued as notices. Every call
// blocks while it writes; not thread-safe. After a failure in writing, the
// files take nothing more.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <urg/LinkHealth.h>

#include "HealthMessage.h"
#include "RecentMessages.h"
#include "RecordCommandLine.h"
#include "RecordingFile.h"

namespace qrk::record {

// Something the files did.
struct FileNotice {
    enum class Kind {
        Begun,     // a numbered file after the one before (split)
        Saving,    // a trigger's file begun with the ring's messages
        Extended,  // a trigger while its file was open: it runs on longer
        Saved,     // a trigger's file closed at its end
    };
    Kind kind = Kind::Begun;
    std::string path;
    std::uint64_t scans = 0;  // Saving: scans from the ring; Saved: in the file
    std::uint64_t bytes = 0;  // Saved
    std::chrono::steady_clock::duration before{};   // Saving: the time the ring covered
    std::chrono::steady_clock::time_point until{};  // Saving, Extended: when it ends
};

// The path of numbered file `index` (from 0) of `output`: its name with
// "_0", "_1", ... in front of ".mcap", which is added when `output` does not
// end in it. In a folder of their own, ROS 2's `ros2 bag reindex` takes such
// files for the parts of one bag.
std::string numberedPath(const std::string& output, unsigned index);

// A message with its bytes, held until it can be written.
struct HeldMessage {
    SessionMessage message;  // its data borrows from `bytes`
    std::vector<std::uint8_t> bytes;
};

class SessionFiles {
  public:
    using Clock = std::chrono::steady_clock;

    explicit SessionFiles(const RecordPlan& plan);
    ~SessionFiles();
    SessionFiles(const SessionFiles&) = delete;
    SessionFiles& operator=(const SessionFiles&) = delete;

    // Before the sensor is opened: whole and split create the first file
    // (its Header only), a trigger checks that its folder can take files.
    // Fails with AlreadyExists for a file there (numbered ones included)
    // unless the plan replaces files, or with CannotOpen, detail naming the
    // path and the cause.
    McapResult<Done> prepare();
    // Nothing will be recorded (the sensor could not be reached): the file
    // prepare() created goes.
    void discardPrepared();

    // What the files' starts say of the sensor; also the stream command,
    // once the first scan has told it.
    SessionSensor& sensor() { return sensor_; }

    // Takes the session's health as it stands, for a file that closes.
    void noteHealth(const LinkHealth& health, double elapsedS);

    // A scan on the scan channels, the raw message first; a split file
    // changes before it, never between them. An empty LaserScan or echoes
    // message is not written (the echoes' always, unless the plan records them).
    McapResult<Done> writeScan(const SessionMessage& raw, const SessionMessage& laserScan,
                               const SessionMessage& echoes = {});
    // The link's health `note` on the health channel (HealthDiagnostics.h),
    // logged and stamped `logTime`.
    McapResult<Done> writeHealth(const HealthNote& note, WallTimeNs logTime,
                                 Clock::time_point arrival);

    // A trigger at `now`: begins a file with the ring's messages, or
    // extends the one open. Does nothing unless the plan is a trigger.
    McapResult<Done> trigger(Clock::time_point now);

    // The durability policy at `now` (McapWriter::keepDurable) for the open
    // file, and the end of a trigger's file whose time is up.
    McapResult<Done> keepDurable(Clock::time_point now);

    // Closes the file open, if any, with `end` and a last health message
    // of `state` (its counts as last noted).
    McapResult<Done> finish(FileEnd end, StreamState state);

    // The notices queued since the last call.
    std::vector<FileNotice> takeNotices();

    // The file open now (null: none, as in a trigger's wait), and the files
    // written so far, the open one included, in order.
    const RecordingFile* openFile() const { return file_.get(); }
    const std::vector<std::string>& paths() const { return paths_; }
    std::uint64_t bytesInClosedFiles() const { return closedBytes_; }
    // Scans the files hold as they stand: after a failure to write, those
    // that reached them.
    std::uint64_t scansInFiles() const { return closedScans_ + (file_ ? file_->scansInFile() : 0); }
    const RecentMessages& recent() const { return recent_; }
    // When the trigger's file open ends; none while none is open.
    std::optional<Clock::time_point> triggerEnd() const { return triggerEnd_; }

  private:
    McapResult<Done> write(const SessionMessage& message);
    // The health message of `note` into healthBytes_; false when it cannot be.
    bool encodeHealth(const HealthNote& note, WallTimeNs stamp);
    McapResult<Done> writeEarly();
    McapResult<Done> openNumbered();
    McapResult<Done> closeFile(FileEnd end, StreamState state);
    McapResult<Done> startTrigger(Clock::time_point at);
    // The reason a split file must end before a scan of `pairBytes` that
    // came at `arrival`; empty: it goes in this file.
    std::string splitReason(std::uint64_t pairBytes, Clock::time_point arrival) const;
    McapResult<Done> endTriggerIfDue(Clock::time_point now);
    McapResult<Done> track(McapResult<Done> result);

    RecordPlan plan_;
    SessionSensor sensor_;
    LinkHealth health_;
    double elapsedS_ = 0;
    std::unique_ptr<RecordingFile> file_;
    unsigned fileNumber_ = 0;
    std::vector<std::string> paths_;
    std::uint64_t closedBytes_ = 0;
    std::uint64_t closedScans_ = 0;
    RecentMessages recent_;
    std::optional<Clock::time_point> triggerEnd_;
    // Before the first scan the stream command, which a file's start names,
    // is not known: health messages wait, and so does a trigger.
    bool scanSeen_ = false;
    std::vector<HeldMessage> early_;
    std::optional<Clock::time_point> earlyTrigger_;
    std::vector<FileNotice> notices_;
    std::vector<std::uint8_t> healthBytes_;
    std::optional<BasicFailed<McapFailure>> failure_;
};

}  // namespace qrk::record
