// SPDX-License-Identifier: Apache-2.0
#include "SessionLoop.h"

#include <csignal>

#include "RawReplyMessage.h"
#include "RecordSession.h"
#include "RecordTexts.h"

namespace qrk::record {

namespace {

using std::chrono::milliseconds;

// The longest wait for a scan before the loop looks at the signals and the
// time again: how late a Ctrl-C or a trigger may be taken.
constexpr milliseconds LOOK_AROUND_INTERVAL(50);
// How often the health channel and the status line are brought up to date.
constexpr std::chrono::seconds HEALTH_INTERVAL(1);

// The system clock's tick differs between standard libraries, so the cast to nanoseconds is
// explicit; it is the one way a scan's times and the present reach the messages.
WallTimeNs wallTime(std::chrono::system_clock::time_point time) {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(time);
}

WallTimeNs wallNow() {
    return wallTime(std::chrono::system_clock::now());
}

double seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

}  // namespace

// Plan, sensor, files, signals and lines are kept as references, so they must outlive the loop.
// The identity and geometry in files.sensor() must be filled in beforehand, because the scans'
// geometry is derived from them here.
SessionLoop::SessionLoop(const RecordPlan& plan, Sensor& sensor, SessionFiles& files,
                         programs::StopSignals& signals, StderrLines& lines,
                         Clock::time_point started)
    : plan_(plan),
      sensor_(sensor),
      files_(files),
      signals_(signals),
      lines_(lines),
      started_(started),
      nextSecond_(started + HEALTH_INTERVAL),
      lastStatusAt_(started) {
    // Provisional, since no stream command is known yet; takeScan() derives it again at the first
    // scan.
    geometry_ = laserScanGeometry(files_.sensor());
}

double SessionLoop::secondsAt(Clock::time_point at) const {
    return seconds(at - started_);
}

// The first ending stays, and only a failed write replaces it. With SIGINT and then SIGTERM in one
// batch, endedBy_ remains "SIGINT"; if closing the file then fails, it becomes "write failed" with
// the time of that failure.
void SessionLoop::end(Ending ending, const std::string& endedBy, Clock::time_point at) {
    // A failed write outranks what ended the session before it.
    if (ending_ != Ending::None && ending != Ending::WriteFailed) {
        return;
    }
    ending_ = ending;
    endedBy_ = endedBy;
    endedAt_ = at;
}

// Pending signals are taken before the first wait. A stop among them means that the loop body
// never runs, yet finish() still drains the scans at hand, stops the stream and closes the files.
int SessionLoop::run(const std::vector<int>& pendingSignals) {
    takeSignals(pendingSignals, started_);
    Scan scan;
    while (ending_ == Ending::None) {
        // False covers both a slice that passed without a scan and a failure; failure() tells them
        // apart below, and with None the round simply goes on to its other work.
        const bool got = sensor_.next(scan, LOOK_AROUND_INTERVAL);
        const Clock::time_point now = Clock::now();
        if (got) {
            // The scan's own arrival counts, not the time it was fetched. With a duration of 10 s,
            // a scan that arrived at 9.99 s and is fetched at 10.02 s is still recorded, and the
            // check further down then ends the session; one that arrived at exactly 10 s is left
            // out. Either way the end is noted as 10 s.
            if (plan_.duration && scan.arrivalSteady - started_ >= *plan_.duration) {
                end(Ending::Stopped, "duration", started_ + *plan_.duration);
                break;  // this scan came after the end
            }
            takeScan(scan);
        } else if (failureClass(sensor_.failure()) == FailureClass::Passing) {
            sensorSilent(now);
        } else if (sensor_.failure() != Failure::None) {
            sensorEnded(now);
            break;
        }
        lookAtHealth(now);
        // Signals come after the scan, so that a trigger taken in this round finds the scan
        // already handed to the files.
        takeSignals(signals_.take(), now);
        if (plan_.duration && now - started_ >= *plan_.duration) {
            end(Ending::Stopped, "duration", started_ + *plan_.duration);
        }
        if (now >= nextSecond_) {
            everySecond(now);
        }
        // Runs every round, with or without a scan, so that a trigger's file also ends on time
        // while the sensor is silent.
        wrote(files_.keepDurable(now), now);
        sayNotices();
    }
    return finish();
}

// Used by the running loop and by finish()'s drain. The messages built here only borrow from the
// member buffers, so none of these may be encoded into again before writeScan() has returned.
void SessionLoop::takeScan(const Scan& scan) {
    state_ = StreamState::Streaming;  // after a silent spell too
    if (!commandLearned_) {
        // Must happen before anything of this scan is written: the start of a file names the
        // stream command, and the first step and cluster in geometry_ depend on it.
        commandLearned_ = true;
        SessionSensor& sensor = files_.sensor();
        sensor.stream = sensor_.stream();
        geometry_ = laserScanGeometry(sensor);
        const double intervalS = seconds(scanInterval(sensor));
        // An interval of 100 ms gives 10 scans per second; an interval of zero gives 0 instead of
        // a division by zero.
        sensorScansPerSecond_ = intervalS > 0 ? 1.0 / intervalS : 0.0;
    }
    const WallTimeNs arrival = wallTime(scan.arrivalSystem);
    const WallTimeNs measured = wallTime(scan.measuredAt);
    if (scan.lostBefore > 0) {
        lost_ += static_cast<std::uint64_t>(scan.lostBefore);
        lines_.say(lostLine(scan.lostBefore, secondsAt(scan.arrivalSteady)));
        // Written ahead of the scan, so that the gap stands before the scan that follows it. The
        // counts are read afresh, because health_ is only brought up to date later in the round.
        HealthNote note = healthNote(HealthEvent::LostScans, StreamState::Streaming,
                                     secondsAt(scan.arrivalSteady), sensor_.linkHealth(),
                                     static_cast<std::uint64_t>(scan.lostBefore));
        note.sensorTimeMs = static_cast<long>(scan.sensorTime.time_since_epoch().count());
        writeHealth(note, arrival, scan.arrivalSteady);
    }
    auto encoded = encodeLaserScan(geometry_, measured, scan.rangesMm, cdr_, scan.intensities);
    if (!encoded.ok()) {
        // An empty buffer makes writeScan() leave the LaserScan out while the raw reply is still
        // recorded. Without the clear, bytes of an earlier scan or a partial message could be
        // written under this scan's time.
        cdr_.clear();
        if (!laserScanFailureSaid_) {
            laserScanFailureSaid_ = true;
            lines_.say(
                noScanMessageLine("LaserScan", encoded.detail(), secondsAt(scan.arrivalSteady)));
        }
    }
    if (plan_.echoes) {
        encodeEchoes(scan, measured);
    }
    encodeRawReply(scan.reply, rawCdr_);
    const SessionMessage raw{Topic::RawScan, arrival, measured, scan.arrivalSteady,
                             ByteView(rawCdr_)};
    const SessionMessage laserScan{Topic::LaserScan, arrival, measured, scan.arrivalSteady,
                                   ByteView(cdr_)};
    const SessionMessage echoes{Topic::Echoes, arrival, measured, scan.arrivalSteady,
                                ByteView(echoesCdr_)};
    wrote(files_.writeScan(raw, laserScan, echoes), scan.arrivalSteady);
    // Counts scans received, even when the write just failed; finish() therefore asks the files
    // for their own count after a failure.
    ++scans_;
}

void SessionLoop::encodeEchoes(const Scan& scan, WallTimeNs measured) {
    auto encoded = encodeMultiEchoLaserScan(geometry_, measured, Scan::MAX_ECHOES, scan.echoCounts,
                                            scan.echoRangesMm, echoesCdr_, scan.echoIntensities);
    if (!encoded.ok()) {
        echoesCdr_.clear();
        if (!echoesFailureSaid_) {
            echoesFailureSaid_ = true;
            lines_.say(noScanMessageLine("MultiEchoLaserScan", encoded.detail(),
                                         secondsAt(scan.arrivalSteady)));
        }
    }
}

// Reports what has grown since the last snapshot. If damagedReplies goes from 3 to 5, one line and
// one health message tell of 2 damaged replies, however many rounds lie between.
void SessionLoop::lookAtHealth(Clock::time_point now) {
    const LinkHealth health = sensor_.linkHealth();
    // Once the stream has gone the library counts nothing: keep the last.
    if (health.bytes < health_.bytes) {
        return;
    }
    const double atS = secondsAt(now);
    const WallTimeNs time = wallNow();
    if (health.damagedReplies > health_.damagedReplies) {
        const std::uint64_t damaged = health.damagedReplies - health_.damagedReplies;
        lines_.say(damagedLine(damaged, health.lastDamage, atS));
        writeHealth(
            healthNote(HealthEvent::DamagedReply, StreamState::Streaming, atS, health, damaged),
            time, now);
    }
    if (health.droppedForRoom > health_.droppedForRoom) {
        const std::uint64_t dropped = health.droppedForRoom - health_.droppedForRoom;
        lines_.say(droppedLine(dropped, atS));
        writeHealth(
            healthNote(HealthEvent::DroppedForRoom, StreamState::Streaming, atS, health, dropped),
            time, now);
    }
    // Replaced only after both comparisons, or the growth would go unreported. The files get the
    // same snapshot for the health message they write on closing.
    health_ = health;
    files_.noteHealth(health_, atS);
}

// SIGUSR1 is the trigger; every other signal delivered here stops the session. The rest of the
// batch is still gone through after a stop.
void SessionLoop::takeSignals(const std::vector<int>& signals, Clock::time_point now) {
    for (int signal : signals) {
        if (signal != SIGUSR1) {
            end(Ending::Stopped, programs::signalName(signal), now);
        } else if (plan_.mode == FileMode::Trigger) {
            wrote(files_.trigger(now), now);
        } else {
            lines_.say(ignoredTriggerLine(secondsAt(now)));
        }
    }
}

void SessionLoop::everySecond(Clock::time_point now) {
    // Stepping from the due time, not from now, keeps the ticks from drifting: a tick due at 5.00
    // s and taken at 5.03 s is followed by one due at 6.00 s. After a stall until 8.20 s, the next
    // is due at 9.20 s.
    nextSecond_ += HEALTH_INTERVAL;
    if (nextSecond_ <= now) {
        nextSecond_ = now + HEALTH_INTERVAL;  // after a stall, no burst
    }
    HealthNote tick = healthNote(HealthEvent::Tick, state_, secondsAt(now), health_);
    // The note needs the previous tick's counts, so they are copied before tickHealth_ is
    // overwritten.
    tick.previousTick = tickHealth_;
    tickHealth_ = health_;
    writeHealth(tick, wallNow(), now);
    if (!lines_.terminal()) {
        return;
    }
    StatusFigures figures;
    figures.elapsed = now - started_;
    figures.scans = scans_;
    const double sinceLastS = seconds(now - lastStatusAt_);
    // Divided by the time that really passed, since a tick may come late: 11 scans in 1.1 s show
    // as 10 per second.
    figures.scansPerSecond = sinceLastS > 0 ? (scans_ - scansAtLastStatus_) / sinceLastS : 0;
    figures.sensorScansPerSecond = sensorScansPerSecond_;
    figures.lost = lost_;
    figures.mode = plan_.mode;
    if (const RecordingFile* file = files_.openFile()) {
        figures.path = file->path();
        figures.fileBytes = file->bytes();
    }
    if (auto triggerEnd = files_.triggerEnd()) {
        // The end may already have passed here, because keepDurable(), which closes the file, runs
        // later in the round; the time to go then shows as zero, not as negative.
        figures.toGo = *triggerEnd > now ? *triggerEnd - now : Clock::duration::zero();
    }
    figures.kept = files_.recent().covered();
    figures.keptBytes = files_.recent().dataBytes();
    lines_.status(statusText(figures));
    lastStatusAt_ = now;
    scansAtLastStatus_ = scans_;
}

// state_ marks the spell as already told. takeScan() sets it back to Streaming, so the next
// silence is reported again.
void SessionLoop::sensorSilent(Clock::time_point now) {
    if (state_ == StreamState::NoScans) {
        return;
    }
    state_ = StreamState::NoScans;
    lines_.say(sensorSilentLine(sensor_.what(), secondsAt(now)));
    // Brings health_ up to date first, so that the note carries current counts and any damage
    // found is written before it.
    lookAtHealth(now);
    HealthNote note = healthNote(HealthEvent::NoScans, state_, secondsAt(now), health_);
    note.detail = sensor_.what();
    writeHealth(note, wallNow(), now);
}

void SessionLoop::sensorEnded(Clock::time_point now) {
    detail_ = sensor_.what();
    lines_.say(sensorEndLine(detail_, secondsAt(now)));
    state_ = StreamState::LinkLost;
    lookAtHealth(now);
    HealthNote note = healthNote(HealthEvent::LinkLost, state_, secondsAt(now), health_);
    note.detail = detail_;
    writeHealth(note, wallNow(), now);
    // Comes last on purpose: if writing the note failed, the session has already ended as
    // WriteFailed, and this call leaves that standing.
    end(Ending::SensorEnded, "link lost", now);
}

void SessionLoop::writeHealth(const HealthNote& note, WallTimeNs logTime,
                              Clock::time_point arrival) {
    wrote(files_.writeHealth(note, logTime, arrival), arrival);
}

// Every result from the files passes through here. Later failures are ignored once one has ended
// the session, so the cause is said once and detail_ keeps the first write error.
void SessionLoop::wrote(const McapResult<Done>& result, Clock::time_point at) {
    if (result.ok() || ending_ == Ending::WriteFailed) {
        return;
    }
    lines_.say(writeFailedLine(result.detail(), secondsAt(at)));
    detail_ = result.detail();
    end(Ending::WriteFailed, "write failed", at);
}

void SessionLoop::sayNotices() {
    for (const FileNotice& notice : files_.takeNotices()) {
        lines_.say(noticeLine(notice, started_));
    }
}

int SessionLoop::finish() {
    // What came before a stop signal is recorded too.
    if (ending_ == Ending::Stopped && endedBy_ != "duration") {
        Scan scan;
        // A zero wait takes only what is already at hand. A session ended by its duration skips
        // this, as scans past the deadline do not belong in it, and a failed write ends the drain
        // through ending_.
        while (ending_ == Ending::Stopped && sensor_.next(scan, milliseconds(0))) {
            takeScan(scan);
        }
    }
    // The last look has to come before close(), while the stream's counts can still be read.
    lookAtHealth(Clock::now());
    int status = ending_ == Ending::SensorEnded ? EXIT_SENSOR_ENDED : EXIT_RECORDED;
    // Three outcomes: true when close() succeeded, false when it failed with the link still there,
    // and none when the link was lost, as the sensor could then confirm nothing.
    std::optional<bool> laserOff;
    if (sensor_.close()) {
        laserOff = true;
    } else if (sensor_.failure() != Failure::LinkLost) {
        laserOff = false;
        lines_.say(sensor_.what());
        status = EXIT_SENSOR_ENDED;
    }
    if (state_ == StreamState::Streaming) {
        state_ = StreamState::Stopped;
    }
    FileEnd fileEnd;
    fileEnd.reason = endedBy_;
    fileEnd.detail = detail_;
    fileEnd.laserOff = laserOff;
    fileEnd.elapsedS = secondsAt(endedAt_);
    // The final look stamped the health with the present time; this sets it to the moment the
    // session ended, so that the closing health message and the metadata agree.
    files_.noteHealth(health_, fileEnd.elapsedS);
    wrote(files_.finish(fileEnd, state_), Clock::now());
    sayNotices();
    // Checked only now, because closing the file can itself fail. It overrides the status chosen
    // earlier, and the summary reads endedBy_ after it too.
    if (ending_ == Ending::WriteFailed) {
        status = EXIT_WRITE_FAILED;
    }
    lines_.clearStatus();
    SessionSummary summary;
    summary.endedBy = endedBy_;
    summary.elapsedS = fileEnd.elapsedS;
    // After a failure to write, the scans that reached the files, not those received.
    summary.scans = ending_ == Ending::WriteFailed ? files_.scansInFiles() : scans_;
    summary.lost = lost_;
    summary.damaged = health_.damagedReplies;
    summary.mode = plan_.mode;
    summary.paths = files_.paths();
    // Complete only after files_.finish(), since a file still open is not counted.
    summary.bytes = files_.bytesInClosedFiles();
    lines_.say(summaryLine(summary));
    return status;
}

}  // namespace qrk::record
