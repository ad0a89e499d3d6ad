// SPDX-License-Identifier: Apache-2.0
#pragma once

// Applies a FaultPlan to the replies on their way out. The dice are thrown per
// reply from the seed and the reply's number, so a run with the same seed and
// the same commands injects the same faults.

#include <cstdint>
#include <string>

#include "FaultPlan.h"

namespace qrk::sim {

class FaultInjector {
  public:
    // Random bytes put before a reply: 1 to this many.
    static constexpr int MAX_GARBAGE_BYTES = 24;

    FaultInjector(const FaultPlan& plan, std::uint64_t seed);

    // The bytes to send for `reply`, faults applied; empty once silent.
    // `carriesScan`: a scan reply (GD/GS data or one of a stream), the only
    // kind that bad sums and cuts apply to and that silent-after and
    // unplug-after count. A bad sum changes one byte of a data line and leaves
    // the line's sum as it was, as line noise would.
    std::string shape(const std::string& reply, bool carriesScan);

    // drop-every: whether the stream's scan number `scanOfStream` (from 1, as
    // ScipResponder::lastStreamScanNumber() gives it) is lost before it
    // reaches the line, as the N-th, 2N-th, ... scan of every stream is.
    bool dropsStreamScan(long scanOfStream) const;

    // silent-after or unplug-after has been reached: send nothing more.
    bool silent() const { return unplugDue() || reached(plan_.silentAfterScans); }
    // unplug-after has been reached: the link is to be cut (the pseudo-terminal
    // closed, or the TCP connection reset and the port closed).
    bool unplugDue() const { return reached(plan_.unplugAfterScans); }

  private:
    // One die per decision, so that adding one fault leaves the others' throws alone.
    enum class Dice : std::uint64_t {
        Garbage = 1,
        GarbageLength,
        GarbageByte,
        BadSum,
        BadSumLine,
        CutShort,
        CutAt,
        BadSumByte,
        BadSumValue
    };
    std::uint64_t draw(Dice dice, std::uint64_t number, std::uint64_t part = 0) const;
    double roll(Dice dice, std::uint64_t number) const;  // in [0, 1)
    std::uint64_t pick(Dice dice, std::uint64_t number, std::uint64_t choices) const;
    std::string garbage(std::uint64_t replyNumber) const;
    // Line noise in one encoded character of scan `scanNumber`: `byte` becomes
    // another character of the encoding, so only the line's sum shows it.
    void changeDataByte(char& byte, std::uint64_t scanNumber) const;
    bool reached(const std::optional<long>& scans) const;

    FaultPlan plan_;
    std::uint64_t seed_;
    std::uint64_t replies_ = 0;
    std::uint64_t scanReplies_ = 0;
};

}  // namespace qrk::sim
