// SPDX-License-Identifier: Apache-2.0
#include "SensorProbe.h"

#include <chrono>
#include <string>
#include <vector>

#include "LinkBudget.h"

namespace qrk {

namespace {

using std::chrono::milliseconds;

using scip::MODE_SWITCH_COMMAND;
using scip::STOP_COMMAND;
// A sensor answers QT at once, but one busy streaming may miss it.
constexpr milliseconds STOP_PROBE_TIMEOUT(200);
constexpr milliseconds MODE_SWITCH_PROBE_TIMEOUT(150);
// SS's reply is 15 bytes, 8 ms even at 19200 bit/s, but it may queue behind
// a scan of a stream left running: the largest, 3.4 kB, is 1.8 s at 19200.
// Waiting for the reply matters, for the sensor changes its rate after it.
constexpr std::size_t LARGEST_REPLY_BYTES = 3400;
constexpr milliseconds BIT_RATE_REPLY_TIMEOUT(200);
// A run of bytes long enough to tell SCIP text from noise: a data line's
// worth, with an end of line in it.
constexpr std::size_t MIN_TEXT_BYTES = 64;
constexpr std::size_t MIN_TEXT_LINES = 1;
static_assert(
    [] {
        for (long rate : FALLBACK_RATES_BPS) {
            if (!scip::isBitRate(rate)) {
                return false;
            }
        }
        return true;
    }(),
    "every rate tried is one that SS names");

// How much of what kind the link has received.
struct Received {
    std::size_t bytes;
    std::size_t foreignBytes;
    std::size_t lineFeeds;
};

Received received(const ScipLink& link) {
    return {link.bytesReceived(), link.foreignBytesReceived(), link.lineFeedsReceived()};
}

// True when what came since `before` can only be the sensor at the rate the
// line is set to, in the middle of a long reply: a stream left running on a
// slow line takes a second or more for one scan. Line noise from a sensor at
// another rate is not all printable ASCII and line feeds for so long.
bool looksLikeScip(const ScipLink& link, const Received& before) {
    const Received now = received(link);
    return now.bytes - before.bytes >= MIN_TEXT_BYTES && now.foreignBytes == before.foreignBytes &&
           now.lineFeeds - before.lineFeeds >= MIN_TEXT_LINES;
}

// True when a command's reply came, or any other well-formed reply did, or
// (on a serial line, `byText`) bytes that look like the sensor's.
bool probe(ScipLink& link, Deadline deadline, bool byText, SensorFound& found) {
    const std::size_t repliesBefore = link.wellFormedReplies();
    const Received before = received(link);
    const Deadline stopDeadline = deadline.atMost(STOP_PROBE_TIMEOUT);
    if (link.send(scip::commandLine(STOP_COMMAND), stopDeadline) == LinkStatus::Ok &&
        link.awaitReply(STOP_COMMAND, scip::BodyKind::Data, stopDeadline).ok()) {
        found.stopAnswered = true;
        return true;
    }
    if (link.hungUp() || link.wellFormedReplies() > repliesBefore) {
        return !link.hungUp();
    }
    if (byText && looksLikeScip(link, before)) {
        found.midReply = true;
        return true;
    }
    const Deadline switchDeadline = deadline.atMost(MODE_SWITCH_PROBE_TIMEOUT);
    if (link.send(scip::commandLine(MODE_SWITCH_COMMAND), switchDeadline) == LinkStatus::Ok &&
        link.awaitReply(MODE_SWITCH_COMMAND, scip::BodyKind::Data, switchDeadline).ok()) {
        return true;
    }
    if (link.hungUp() || link.wellFormedReplies() > repliesBefore) {
        return !link.hungUp();
    }
    found.midReply = byText && looksLikeScip(link, before);
    return found.midReply;
}

std::vector<long> ratesToTry(long firstBps) {
    std::vector<long> rates{firstBps};
    for (long rate : FALLBACK_RATES_BPS) {
        if (rate != firstBps) {
            rates.push_back(rate);
        }
    }
    return rates;
}

// "at 115200, 19200, 57600 or 38400 bit/s"
std::string ratesText(const std::vector<long>& rates, std::size_t tried) {
    const auto end = rates.begin() + static_cast<std::ptrdiff_t>(tried);
    return "at " + scip::listText(std::vector<long>(rates.begin(), end)) + " bit/s";
}

}  // namespace

Result<SensorFound> findSensor(ScipLink& link, LineSpeed* speed, Deadline deadline) {
    const std::vector<long> rates = ratesToTry(speed != nullptr ? speed->bitRateBps() : 0);
    const std::size_t rateCount = speed != nullptr ? rates.size() : 1;
    std::size_t tried = 0;
    bool bytesCame = false;
    for (std::size_t next = 0; tried == 0 || !deadline.passed(); next = (next + 1) % rateCount) {
        if (speed != nullptr && speed->bitRateBps() != rates[next]) {
            Result<Done> set = speed->setBitRate(rates[next]);
            if (!set.ok()) {
                return set.why();
            }
            link.discardReceived();
        }
        tried = std::max(tried, next + 1);
        const std::size_t bytesBefore = link.bytesReceived();
        SensorFound found;
        if (probe(link, deadline, speed != nullptr, found)) {
            found.foundAtBps = speed != nullptr ? rates[next] : 0;
            return found;
        }
        if (link.hungUp()) {
            return failed(Failure::LinkLost);
        }
        bytesCame = bytesCame || link.bytesReceived() > bytesBefore;
    }
    if (speed == nullptr) {
        return bytesCame ? failed(Failure::NotScip2, "no valid reply to QT or SCIP2.0")
                         : failed(Failure::NoReply);
    }
    return failed(bytesCame ? Failure::NoValidReply : Failure::NoReply, ratesText(rates, tried));
}

Result<SensorFound> switchBitRate(ScipLink& link, LineSpeed& speed, long wantedBps,
                                  SensorFound found, Deadline deadline) {
    if (wantedBps <= 0 || wantedBps > scip::MAX_BIT_RATE_BPS) {
        return found;
    }
    const std::string command = scip::bitRateCommand(wantedBps);
    const Deadline replyDeadline =
        deadline.atMost(BIT_RATE_REPLY_TIMEOUT + std::chrono::ceil<milliseconds>(transferTime(
                                                     LARGEST_REPLY_BYTES, found.foundAtBps)));
    if (link.send(scip::commandLine(command), replyDeadline) != LinkStatus::Ok) {
        return link.hungUp() ? Result<SensorFound>(failed(Failure::LinkLost)) : found;
    }
    Result<scip::Reply> reply = link.awaitReply(command, scip::BodyKind::Data, replyDeadline);
    if (link.hungUp()) {
        return failed(Failure::LinkLost);
    }
    // 02 and 04: it cannot change; 03, "already there", came at the rate it
    // was found at, which is where it is.
    if (!reply.ok() || !scip::isOk(reply->status)) {
        return found;
    }
    Result<Done> set = speed.setBitRate(wantedBps);
    if (!set.ok()) {
        return set.why();
    }
    link.discardReceived();
    // The stop was answered at the old rate; whether the sensor hears the new
    // one, the next QT tells.
    found.stopAnswered = false;
    return found;
}

}  // namespace qrk
