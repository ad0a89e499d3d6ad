// SPDX-License-Identifier: Apache-2.0
#include "SimLoop.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <vector>

#include "OutsideText.h"

namespace qrk::sim {

SinceStart SimLoop::sinceStart(Clock::time_point now) const {
    return std::chrono::duration_cast<SinceStart>(now - parts_.start);
}

SimLoop::Clock::time_point SimLoop::turnStart(long turn) const {
    return parts_.start + parts_.responder.clock().turnStart(turn, parts_.scanPeriod);
}

ScanStamp SimLoop::stampOf(long scanIndex) const {
    return ScanStamp{parts_.responder.scanWireTimestampMs(scanIndex), turnStart(scanIndex)};
}

Outbox::BeginListener SimLoop::truthRecorder(const ScanStamp& scan) {
    if (!parts_.truthLog) {
        return {};
    }
    return [log = parts_.truthLog, scan](const std::string& shaped) {
        // Faults that send nothing (silent-after, unplug-after) send no scan.
        if (shaped.empty()) {
            return;
        }
        if (std::optional<std::string> warning = log->record(scan)) {
            std::fprintf(stderr, "urg-sim: warning: %s\n", programs::escapedText(*warning).c_str());
        }
    };
}

void SimLoop::holdPacedScans(Clock::time_point now) {
    PacedScans paced = parts_.responder.takePacedScans(sinceStart(now));
    for (PacedScan& scan : paced.scans) {
        const Clock::time_point due = parts_.start + scan.dueAt;
        // No truth to log: such a scan was taken by a sensor this one only plays.
        departures_.hold(pacedScansHeld_++, {std::move(scan.reply), ScanStamp{0, due}}, due);
    }
    for (const std::string& notice : paced.notices) {
        std::fprintf(stderr, "urg-sim: %s\n", programs::escapedText(notice).c_str());
    }
}

void SimLoop::departDueScans(Clock::time_point now) {
    for (ScanDepartures::Scan& scan : departures_.takeDue(now)) {
        outbox_.queue(std::move(scan.reply), Outbox::Kind::StreamScan, now,
                      truthRecorder(scan.stamp));
    }
}

void SimLoop::flush(Clock::time_point now) {
    auto shape = [this](const std::string& reply, bool carriesScan) {
        return parts_.faults.shape(reply, carriesScan);
    };
    std::optional<ClientBitRates> client;
    for (Outbox::Piece& piece : outbox_.release(now, shape)) {
        if (piece.bitRateBps != 0 && !client) {
            client = parts_.transport.clientBitRates();
        }
        if (piece.bitRateBps != 0 && client && client->hearsBps != piece.bitRateBps) {
            piece.bytes = noise_.garble(piece.bytes);
        }
        if (!piece.bytes.empty()) {
            parts_.transport.send(piece.bytes);
        }
    }
}

void SimLoop::takeIn(const std::string& bytes, Clock::time_point now) {
    if (std::optional<long> lineRate = outbox_.lineRateBps()) {
        std::optional<ClientBitRates> client = parts_.transport.clientBitRates();
        if (client && client->sendsBps != *lineRate) {
            splitter_.clear();
            return;
        }
    }
    splitter_.append(bytes);
    serveCommands(now);
}

void SimLoop::serveCommands(Clock::time_point now) {
    while (std::optional<std::string> command = splitter_.next()) {
        if (parts_.log) {
            parts_.log->record(*command);
        }
        const bool wasStreaming = parts_.responder.streaming();
        Response response = parts_.responder.respond(*command, sinceStart(now));
        if (wasStreaming && !parts_.responder.streaming()) {
            // Ended by this command: its reply goes next. A finite stream
            // that ended by itself keeps its last scans.
            departures_.clear();
            outbox_.dropWaitingScans();
        }
        if (!response.bytes.empty()) {
            Outbox::BeginListener recorder;
            if (response.carriesScan) {
                recorder = truthRecorder(stampOf(response.scanIndex));
            }
            outbox_.queue(std::move(response.bytes),
                          response.carriesScan ? Outbox::Kind::ScanReply : Outbox::Kind::Reply, now,
                          std::move(recorder));
        }
        // SS or RS may have changed it; replies queued before go at the old rate.
        outbox_.changeRate(parts_.responder.bitRateBps());
    }
    flush(now);
}

void SimLoop::forgetClient() {
    parts_.responder.stopMeasuring();
    splitter_.clear();
    departures_.clear();
    outbox_.clear();
}

bool SimLoop::unplugIfDue(Clock::time_point now) {
    if (!parts_.faults.unplugDue() || !parts_.transport.isOpen() || !outbox_.empty()) {
        return false;
    }
    if (!unplugDeadline_) {
        // Not yet: bytes just written may still be on their way into the
        // queue that unreadBytes() counts. The next scan's time is soon enough.
        unplugDeadline_ = now + UNPLUG_DRAIN_LIMIT;
        return false;
    }
    if (parts_.transport.unreadBytes() > 0 && now < *unplugDeadline_) {
        return false;
    }
    parts_.transport.unplug();
    return true;
}

int SimLoop::run() {
    long scansDone = 0;
    std::optional<Clock::time_point> childDeadline;
    std::vector<pollfd> fds;
    std::string received;
    while (true) {
        Clock::time_point now = Clock::now();
        const long completed =
            parts_.responder.clock().turnsEndedBy(sinceStart(now), parts_.scanPeriod);
        const bool scanEnded = completed > scansDone;
        if (scanEnded) {
            // Only the newest finished scan goes out if the loop fell behind.
            const long scanIndex = completed - 1;
            std::optional<std::string> scan = parts_.responder.scanReply(scanIndex);
            // A dropped scan never reaches the line, nor the truth log.
            if (scan && !parts_.faults.dropsStreamScan(parts_.responder.lastStreamScanNumber())) {
                departures_.hold(scanIndex, {std::move(*scan), stampOf(scanIndex)},
                                 turnStart(completed));
            }
            scansDone = completed;
            parts_.transport.resumeWatching();
            parts_.responder.prepareScan(completed);
        }
        holdPacedScans(now);
        departDueScans(now);
        flush(now);
        if (scanEnded && unplugIfDue(now) && !parts_.execChild) {
            return 0;
        }
        if (parts_.execChild && childDeadline && now >= *childDeadline) {
            return parts_.execChild->killAndWait();
        }

        Clock::time_point wakeUp = turnStart(scansDone + 1);
        if (std::optional<SinceStart> paced = parts_.responder.nextPacedScan()) {
            wakeUp = std::min(wakeUp, parts_.start + *paced);
        }
        for (std::optional<Clock::time_point> other :
             {childDeadline, outbox_.nextRelease(), departures_.nextDue()}) {
            if (other) {
                wakeUp = std::min(wakeUp, *other);
            }
        }
        // To the nanosecond: a sensor's reply leaves when its turn ends, and a
        // wake-up rounded to whole milliseconds would send each one up to a
        // millisecond late, a delay no real sensor adds.
        const auto timeout =
            std::max(std::chrono::nanoseconds::zero(),
                     std::chrono::duration_cast<std::chrono::nanoseconds>(wakeUp - now));
        const timespec timeoutSpec{static_cast<time_t>(timeout.count() / 1000000000),
                                   static_cast<long>(timeout.count() % 1000000000)};
        fds.assign(1, {parts_.signals.fd(), POLLIN, 0});
        parts_.transport.addWatches(fds);
        int ready = ppoll(fds.data(), fds.size(), &timeoutSpec, nullptr);
        if (ready < 0 && errno != EINTR) {
            return 1;
        }
        now = Clock::now();

        if (fds[0].revents & POLLIN) {
            for (int signal : parts_.signals.take()) {
                if (signal != SIGCHLD && !parts_.execChild) {
                    return 0;
                }
                if (signal != SIGCHLD && !childDeadline) {
                    parts_.execChild->requestStop();
                    childDeadline = now + CHILD_STOP_GRACE;
                }
            }
            if (parts_.execChild) {
                if (std::optional<int> status = parts_.execChild->exitStatus()) {
                    return *status;
                }
            }
        }
        received.clear();
        TransportEvents events = parts_.transport.handle(&fds[1], received);
        // What a departing client sent before it went is still served (and
        // logged); its replies have nobody to go to.
        if (!received.empty()) {
            takeIn(received, now);
        }
        if (events.clientLeft) {
            forgetClient();
        }
    }
}

}  // namespace qrk::sim
