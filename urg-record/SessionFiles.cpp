// SPDX-License-Identifier: Apache-2.0
#include "SessionFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "HealthDiagnostics.h"

namespace qrk::record {

namespace {

namespace fs = std::filesystem;

// Sorts a session's messages into one whole file, a numbered series cut by size or time, or files
// written around triggers. prepare comes first; scans and health then go through write into file_,
// which is null while a trigger is awaited, and finish closes what is open. Until the first scan,
// health messages wait in early_ (in trigger mode they go to the ring instead) and a trigger waits
// in earlyTrigger_. track keeps the first failure in failure_, which later writes answer with.
// Notices gather until takeNotices fetches them.
constexpr char MCAP_SUFFIX[] = ".mcap";
// NAME_0.mcap, NAME_1.mcap, ...: the names ROS 2's recorder gives the files
// of one bag, and the ones its reindexing finds and orders.
constexpr char NUMBER_SEPARATOR[] = "_";
// Kept free in a split file for what its close adds beyond the summary:
// the "session" metadata and the last health message.
constexpr std::uint64_t CLOSING_MESSAGES_BYTES = 4096;
// A message record's fields around its data.
constexpr std::uint64_t MESSAGE_RECORD_BYTES = 1 + 8 + 2 + 4 + 8 + 8;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "run.mcap" gives "run", and a name without the suffix stays whole, so both lead to run_0.mcap.
std::string withoutSuffix(const std::string& output) {
    return endsWith(output, MCAP_SUFFIX)
               ? output.substr(0, output.size() - std::strlen(MCAP_SUFFIX))
               : output;
}

std::string folderOf(const std::string& path) {
    std::string folder = fs::path(path).parent_path();
    // A bare "run.mcap" has an empty parent path, which names no folder to list or test; "." does.
    return folder.empty() ? "." : folder;
}

// The first numbered file of `output` already in its folder; empty: none.
std::string numberedFileThere(const std::string& output) {
    const std::string stem = fs::path(withoutSuffix(output)).filename().string() + NUMBER_SEPARATOR;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception, and so counts as holding no numbered file.
    for (const fs::directory_entry& entry : fs::directory_iterator(folderOf(output), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(stem, 0) != 0 || !endsWith(name, MCAP_SUFFIX)) {
            continue;
        }
        const std::string number =
            name.substr(stem.size(), name.size() - stem.size() - std::strlen(MCAP_SUFFIX));
        // run_12.mcap counts as one of the series; run_.mcap and run_b.mcap do not.
        if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) {
            // Built from the output's own parent, not folderOf, so the message says run_0.mcap
            // rather than ./run_0.mcap.
            return (fs::path(output).parent_path() / name).string();
        }
    }
    return {};
}

}  // namespace

std::string numberedPath(const std::string& output, unsigned index) {
    return withoutSuffix(output) + NUMBER_SEPARATOR + std::to_string(index) + MCAP_SUFFIX;
}

SessionFiles::SessionFiles(const RecordPlan& plan) : plan_(plan), recent_(plan.before) {}

SessionFiles::~SessionFiles() = default;

// Hands the result back unchanged, so it can wrap a call in place. Only the first failure is kept;
// later ones are often just its consequences.
McapResult<Done> SessionFiles::track(McapResult<Done> result) {
    if (!result.ok() && !failure_) {
        failure_ = result.why();
    }
    return result;
}

McapResult<Done> SessionFiles::prepare() {
    std::error_code error;
    if (fs::is_directory(plan_.output, error)) {
        return failed(McapFailure::CannotOpen, plan_.output + ": " + std::strerror(EISDIR));
    }
    // Any number in the series is refused, not just _0: a leftover run_7.mcap would otherwise end
    // up among the files of the new recording.
    if (plan_.mode != FileMode::Whole && !plan_.replaceExisting) {
        const std::string there = numberedFileThere(plan_.output);
        if (!there.empty()) {
            return failed(McapFailure::AlreadyExists, there);
        }
    }
    if (plan_.mode != FileMode::Trigger) {
        if (plan_.mode == FileMode::Whole) {
            auto created = RecordingFile::create(plan_.output, plan_.replaceExisting,
                                                 plan_.compression, plan_.echoes);
            if (!created.ok()) {
                return created.why();
            }
            file_ = std::move(*created);
            paths_.push_back(plan_.output);
            return Done{};
        }
        return openNumbered();
    }
    // A trigger's files come later: the folder must take them then.
    const std::string folder = folderOf(plan_.output);
    // Creating a file takes both write and search permission on the folder. Testing now tells the
    // user at the start, not at the first trigger.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        return failed(McapFailure::CannotOpen, folder + ": " + std::strerror(errno));
    }
    return Done{};
}

void SessionFiles::discardPrepared() {
    if (file_) {
        file_->discard();
        file_.reset();
        paths_.clear();
        // Numbering starts over, so a later prepare opens _0 again.
        fileNumber_ = 0;
    }
}

// Kept for the files closed in mid-session by a split or a trigger's end, where the caller passes
// no figures.
void SessionFiles::noteHealth(const LinkHealth& health, double elapsedS) {
    health_ = health;
    elapsedS_ = elapsedS;
}

McapResult<Done> SessionFiles::openNumbered() {
    // The number moves on even when the file cannot be created, so no index is used twice.
    const std::string path = numberedPath(plan_.output, fileNumber_++);
    auto created =
        RecordingFile::create(path, plan_.replaceExisting, plan_.compression, plan_.echoes);
    if (!created.ok()) {
        return track(created.why());
    }
    file_ = std::move(*created);
    paths_.push_back(path);
    return Done{};
}

// Needs an open file and leaves none, whether it succeeds or fails. The file gets a last health
// message with the reason for its end, then its closing metadata.
McapResult<Done> SessionFiles::closeFile(FileEnd end, StreamState state) {
    // A file that received no message yet still needs its preamble to be readable alone.
    if (!file_->begun()) {
        auto begun = track(file_->begin(sensor_));
        if (!begun.ok()) {
            return begun;
        }
    }
    HealthNote note;
    note.event = HealthEvent::End;
    note.state = state;
    note.elapsedS = end.elapsedS;
    note.health = health_;
    note.detail = end.reason;
    const WallTimeNs now = std::chrono::system_clock::now();
    McapResult<Done> written = Done{};
    // When the health message cannot be encoded it is left out, and the file is closed all the
    // same.
    if (encodeHealth(note, now)) {
        written = track(
            file_->write(sensor_, {Topic::Health, now, now, Clock::now(), ByteView(healthBytes_)}));
    }
    if (written.ok()) {
        end.endedAt = now;
        written = track(file_->close(health_, end));
    }
    // Read before the file is let go, and after the close so that the summary is counted. After a
    // failure these are the figures of what the file holds.
    closedBytes_ += file_->bytes();
    closedScans_ += file_->scansInFile();
    file_.reset();
    return written;
}

std::string SessionFiles::splitReason(std::uint64_t pairBytes, Clock::time_point arrival) const {
    // A file without a scan is never split. A single scan larger than the limit would otherwise
    // open one empty file after another.
    if (plan_.mode != FileMode::Split || file_->scans() == 0) {
        return {};
    }
    if (plan_.splitBytes) {
        // The file must fit the limit after its close. With a limit of 1,000,000: 900,000 so far,
        // 40,000 for the scan, 55,904 for closing and 4,096 reserved make exactly 1,000,000, and
        // the scan still goes in; one byte more starts a new file.
        const std::uint64_t atClose =
            file_->bytes() + pairBytes + file_->closingBytesAtMost() + CLOSING_MESSAGES_BYTES;
        if (atClose > *plan_.splitBytes) {
            return "split size";
        }
    }
    // Counted from the arrival of this file's first scan, not from its opening. The value is there
    // because scans() is above 0.
    if (plan_.splitDuration && arrival - *file_->firstScanArrival() >= *plan_.splitDuration) {
        return "split duration";
    }
    return {};
}

McapResult<Done> SessionFiles::write(const SessionMessage& message) {
    if (plan_.mode == FileMode::Trigger) {
        // The ring is fed even while a file is open, so a trigger soon after that file closes
        // still finds its lead-in.
        recent_.take(message);
    }
    if (!file_) {
        return Done{};
    }
    return track(file_->write(sensor_, message));
}

McapResult<Done> SessionFiles::writeEarly() {
    for (HeldMessage& held : early_) {
        SessionMessage message = held.message;
        // The stored view points at the buffer the message was first encoded in, which has been
        // reused since; the copied bytes replace it.
        message.data = ByteView(held.bytes);
        auto written = write(message);
        if (!written.ok()) {
            return written;
        }
    }
    early_.clear();
    return Done{};
}

// The order matters: a due trigger file is closed before this scan, waiting health messages go in
// ahead of it, and a split comes before its first message, so that a scan's messages share one
// file.
McapResult<Done> SessionFiles::writeScan(const SessionMessage& raw, const SessionMessage& laserScan,
                                         const SessionMessage& echoes) {
    if (failure_) {
        return *failure_;
    }
    auto written = endTriggerIfDue(raw.arrival);
    if (written.ok() && !scanSeen_) {
        scanSeen_ = true;
        written = writeEarly();
    }
    // All three record headers of 31 bytes are counted even if a part is empty, which errs towards
    // splitting early: 3,000 and 4,500 bytes without echoes count as 7,593.
    const std::uint64_t scanBytes =
        raw.data.size + laserScan.data.size + echoes.data.size + 3 * MESSAGE_RECORD_BYTES;
    const std::string reason = file_ ? splitReason(scanBytes, raw.arrival) : std::string();
    if (written.ok() && !reason.empty()) {
        FileEnd end;
        end.reason = reason;
        end.elapsedS = elapsedS_;
        written = closeFile(end, StreamState::Streaming);
        if (written.ok()) {
            written = openNumbered();
        }
        // The new file is told once it stands alone on the disk.
        if (written.ok()) {
            written = track(file_->begin(sensor_));
        }
        if (written.ok()) {
            written = track(file_->sync());
        }
        if (written.ok()) {
            notices_.push_back({FileNotice::Kind::Begun, file_->path()});
        }
    }
    if (written.ok()) {
        written = write(raw);
    }
    // A scan whose LaserScan could not be made has its raw reply only.
    if (written.ok() && laserScan.data.size > 0) {
        written = write(laserScan);
    }
    if (written.ok() && echoes.data.size > 0) {
        written = write(echoes);
    }
    // Started only now that the first scan is in the ring, so that the new file holds it.
    if (written.ok() && earlyTrigger_) {
        const Clock::time_point at = *earlyTrigger_;
        earlyTrigger_.reset();
        written = startTrigger(at);
    }
    return written;
}

// Fills the shared healthBytes_, so a view of it is good only until the next call. A sensor
// without a serial number is named by its device.
bool SessionFiles::encodeHealth(const HealthNote& note, WallTimeNs stamp) {
    const SensorIdentity& identity = sensor_.identity;
    const std::string& hardwareId =
        identity.serialNumber.empty() ? sensor_.link.device : identity.serialNumber;
    return encodeLinkDiagnostics(note, LINK_STATUS_NAME, hardwareId, stamp, healthBytes_).ok();
}

McapResult<Done> SessionFiles::writeHealth(const HealthNote& note, WallTimeNs logTime,
                                           Clock::time_point arrival) {
    if (failure_) {
        return *failure_;
    }
    if (!encodeHealth(note, logTime)) {
        return Done{};  // a clock before 1970: the session metadata still has the counts
    }
    const SessionMessage health{Topic::Health, logTime, logTime, arrival, ByteView(healthBytes_)};
    if (!scanSeen_ && plan_.mode != FileMode::Trigger) {
        const std::uint8_t* data = health.data.data;
        // The bytes are copied because the next health message overwrites the buffer.
        early_.push_back({health, std::vector<std::uint8_t>(data, data + health.data.size)});
        return Done{};
    }
    auto written = endTriggerIfDue(health.arrival);
    return written.ok() ? write(health) : written;
}

McapResult<Done> SessionFiles::trigger(Clock::time_point now) {
    if (failure_) {
        return *failure_;
    }
    if (plan_.mode != FileMode::Trigger) {
        return Done{};
    }
    if (file_) {
        // The end is moved, not added to: with 10 seconds after, triggers at 100 s and 106 s end
        // the file at 116 s, not 120 s.
        triggerEnd_ = now + plan_.after;
        notices_.push_back({FileNotice::Kind::Extended, file_->path()});
        notices_.back().until = *triggerEnd_;
        return Done{};
    }
    if (!scanSeen_) {
        // A second trigger before the first scan replaces this one.
        earlyTrigger_ = now;
        return Done{};
    }
    return startTrigger(now);
}

McapResult<Done> SessionFiles::startTrigger(Clock::time_point at) {
    auto written = openNumbered();
    if (written.ok()) {
        written = track(file_->begin(sensor_));
    }
    if (written.ok()) {
        // Written straight to the file: going through write would put the ring's messages into the
        // ring again while it is being read.
        written = recent_.forEachSince(at - plan_.before, [this](const SessionMessage& message) {
            return track(file_->write(sensor_, message));
        });
    }
    // What the trigger asked to keep is on the disk before it is told.
    if (written.ok()) {
        written = track(file_->sync());
    }
    if (!written.ok()) {
        return written;
    }
    triggerEnd_ = at + plan_.after;
    FileNotice notice{FileNotice::Kind::Saving, file_->path(), file_->scans()};
    // How far back the file really reaches: with 30 seconds asked for but scans only for the last
    // 12, this is 12.
    notice.before = file_->firstScanArrival() ? at - *file_->firstScanArrival() : Clock::duration{};
    notice.until = *triggerEnd_;
    notices_.push_back(notice);
    return Done{};
}

McapResult<Done> SessionFiles::endTriggerIfDue(Clock::time_point now) {
    if (!triggerEnd_ || now < *triggerEnd_ || !file_) {
        return Done{};
    }
    triggerEnd_.reset();
    // Path and scans are taken now because closeFile lets the file go; its size is then found from
    // the growth of closedBytes_.
    FileNotice notice{FileNotice::Kind::Saved, file_->path(), file_->scans()};
    FileEnd end;
    end.reason = "event over";
    end.elapsedS = elapsedS_;
    std::uint64_t before = closedBytes_;
    auto closed = closeFile(end, StreamState::Streaming);
    notice.bytes = closedBytes_ - before;
    if (closed.ok()) {
        notices_.push_back(notice);
    }
    return closed;
}

McapResult<Done> SessionFiles::keepDurable(Clock::time_point now) {
    if (failure_) {
        return *failure_;
    }
    // Checked here too, so a trigger's file ends on time even when no scan or health message
    // arrives.
    auto written = endTriggerIfDue(now);
    if (written.ok() && file_) {
        written = track(file_->keepDurable(now));
    }
    return written;
}

McapResult<Done> SessionFiles::finish(FileEnd end, StreamState state) {
    if (!file_) {
        return failure_ ? McapResult<Done>(*failure_) : McapResult<Done>(Done{});
    }
    if (failure_) {
        // What was written stays as it is; the rest of the file cannot follow.
        closedBytes_ += file_->bytes();
        closedScans_ += file_->scansInFile();
        file_.reset();
        return *failure_;
    }
    // A recording that ends before its first scan still gets the health messages that were
    // waiting.
    auto written = writeEarly();
    if (written.ok()) {
        const bool triggered = plan_.mode == FileMode::Trigger;
        FileNotice notice{FileNotice::Kind::Saved, file_->path(), file_->scans()};
        std::uint64_t before = closedBytes_;
        written = closeFile(end, state);
        notice.bytes = closedBytes_ - before;
        if (written.ok() && triggered) {
            notices_.push_back(notice);
        }
    }
    return written;
}

std::vector<FileNotice> SessionFiles::takeNotices() {
    std::vector<FileNotice> taken;
    // The swap empties the list, so each notice is handed out once.
    taken.swap(notices_);
    return taken;
}

}  // namespace qrk::record
