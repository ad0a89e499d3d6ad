// SPDX-License-Identifier: Apache-2.0
#include "SensorTimeline.h"

#include <algorithm>

#include "ScipCodec.h"
#include "SensorClockEstimator.h"

namespace qrk {

SensorTimeline::SensorTimeline(std::chrono::microseconds scanInterval)
    : scanInterval_(scanInterval) {}

SensorTimeline::Place SensorTimeline::place(long rawStampMs, Clock::TimePoint arrival) {
    Place here;
    if (!placed_) {
        placed_ = true;
        here.time = timeOf(rawStampMs);
        remember(rawStampMs, here.time, arrival);
        return here;
    }
    // Scans that bunch up on their way (a host that read late) arrive
    // closer than they were sent, but never by more than this.
    const auto plausible = std::chrono::duration_cast<std::chrono::microseconds>(
        arrival - lastArrival_ + SensorClockEstimator::MAX_STAMP_LEAD);
    // A wrap steps back by nearly the whole range, a restart to near zero
    // from wherever the clock was: half the range tells them apart, and a
    // wrap the host's time cannot have allowed is none.
    if (lastRawStampMs_ - rawStampMs > scip::TIMESTAMP_MODULO_MS / 2) {
        ++wrapsCounted_;
        if (timeOf(rawStampMs) - lastTime_ > plausible) {
            --wrapsCounted_;
        }
    }
    here.time = timeOf(rawStampMs);
    if (here.time > lastTime_ && here.time - lastTime_ <= plausible) {
        const std::chrono::microseconds gap = here.time - lastTime_;
        const long intervals = static_cast<long>((gap + scanInterval_ / 2) / scanInterval_);
        here.lostBefore = std::max(intervals - 1, 0L);
        here.continues = true;
    }
    remember(rawStampMs, here.time, arrival);
    return here;
}

SensorClock::time_point SensorTimeline::timeOf(long rawStampMs) const {
    return SensorClock::time_point(
        SensorClock::duration(rawStampMs + wrapsCounted_ * scip::TIMESTAMP_MODULO_MS));
}

void SensorTimeline::remember(long rawStampMs, SensorClock::time_point time,
                              Clock::TimePoint arrival) {
    lastRawStampMs_ = rawStampMs;
    lastTime_ = time;
    lastArrival_ = arrival;
}

}  // namespace qrk
