// SPDX-License-Identifier: Apache-2.0
#include "Outbox.h"

#include <algorithm>

#include "ScipCodec.h"

namespace qrk::sim {

// Turns queued replies into bytes handed out at the pace of a serial line, or at once when no line
// is modelled. queue() stamps each reply with the current rate, release() drains the front of
// items_, and nextRelease() tells when to call again. lineFreeAt_ carries the line's position in
// time between calls. A rate of 0 marks an unpaced reply and must not reach the division in
// byteTime().
Outbox::Clock::duration Outbox::byteTime(long bitRateBps) {
    constexpr std::chrono::nanoseconds ONE_SECOND = std::chrono::seconds(1);
    return std::chrono::duration_cast<Clock::duration>(ONE_SECOND * scip::LINE_BITS_PER_BYTE /
                                                       bitRateBps);
}

void Outbox::dropWaitingScans() {
    // A scan already begun stays, since cutting it off would leave half a reply on the line.
    items_.erase(std::remove_if(
                     items_.begin(), items_.end(),
                     [](const Item& item) { return item.kind == Kind::StreamScan && !item.begun; }),
                 items_.end());
}

void Outbox::queue(std::string reply, Kind kind, Clock::time_point now, BeginListener begun) {
    if (kind == Kind::StreamScan) {
        dropWaitingScans();
    }
    if (items_.empty()) {
        // An idle line starts sending at once.
        lineFreeAt_ = std::max(lineFreeAt_, now);
    }
    items_.push_back(Item{std::move(reply), kind, rateBps_.value_or(0), std::move(begun)});
}

void Outbox::changeRate(long bitRateBps) {
    if (rateBps_) {
        rateBps_ = bitRateBps;
    }
}

std::vector<Outbox::Piece> Outbox::release(Clock::time_point now, const Shaper& shape) {
    std::vector<Piece> pieces;
    auto handOut = [&pieces](const std::string& bytes, std::size_t from, std::size_t count,
                             long rateBps) {
        // Neighbouring bytes at one rate share a Piece; a rate change starts a new one.
        if (pieces.empty() || pieces.back().bitRateBps != rateBps) {
            pieces.push_back(Piece{"", rateBps});
        }
        pieces.back().bytes.append(bytes, from, count);
    };
    while (!items_.empty()) {
        Item& item = items_.front();
        if (!item.begun) {
            // Shaping waits until the reply reaches the front, and begun keeps it to one time per
            // reply. A reply shaped to nothing is removed without yielding a Piece.
            item.bytes = shape(item.bytes, item.kind != Kind::Reply);
            item.begun = true;
            if (item.listener) {
                item.listener(item.bytes);
            }
        }
        std::size_t count = item.bytes.size() - item.sent;
        if (item.bitRateBps != 0) {
            const Clock::duration perByte = byteTime(item.bitRateBps);
            // Only whole byte times count. At 86805 ns per byte, 2 ms release 23 bytes and move
            // lineFreeAt_ by 1996515 ns; the remaining 3485 ns count towards the next call.
            const auto due = now > lineFreeAt_ ? (now - lineFreeAt_) / perByte : 0;
            count = std::min(count, static_cast<std::size_t>(due));
            lineFreeAt_ += perByte * static_cast<long>(count);
        }
        if (count > 0) {
            handOut(item.bytes, item.sent, count, item.bitRateBps);
            item.sent += count;
        }
        if (item.sent < item.bytes.size()) {
            break;
        }
        items_.pop_front();
    }
    return pieces;
}

std::optional<Outbox::Clock::time_point> Outbox::nextRelease() const {
    if (items_.empty()) {
        return std::nullopt;
    }
    const Item& item = items_.front();
    if (item.bitRateBps == 0) {
        return lineFreeAt_;
    }
    // Never sooner than one byte time, or release() would have nothing to give.
    return lineFreeAt_ + std::max<Clock::duration>(byteTime(item.bitRateBps), PACE_STEP);
}

std::optional<long> Outbox::lineRateBps() const {
    if (!rateBps_) {
        return std::nullopt;
    }
    return items_.empty() ? *rateBps_ : items_.front().bitRateBps;
}

}  // namespace qrk::sim
