// SPDX-License-Identifier: Apache-2.0
#include "StreamReader.h"

#include <algorithm>

#include "LinkBudget.h"
#include "StreamBlockDecoder.h"

namespace qrk {

StreamReader::StreamReader(ScipLink& link, const Geometry& geometry, std::string echo,
                           long lineRateBps, std::chrono::microseconds scanInterval,
                           ScanQueue& queue)
    : link_(link),
      geometry_(geometry),
      echo_(std::move(echo)),
      lineRateBps_(lineRateBps),
      scanInterval_(scanInterval),
      queue_(queue) {}

long StreamReader::continuousStampMs(long rawTimestampMs) {
    if (stamped_ && lastRawTimestampMs_ - rawTimestampMs > scip::TIMESTAMP_MODULO_MS / 2) {
        ++wrapsCounted_;
    }
    stamped_ = true;
    lastRawTimestampMs_ = rawTimestampMs;
    return rawTimestampMs + wrapsCounted_ * scip::TIMESTAMP_MODULO_MS;
}

StreamReader::Gap StreamReader::estimateHostTime(Scan& scan, std::size_t replyBytes) {
    ScanArrival arrival;
    const bool first = !stamped_;
    arrival.stampMs = continuousStampMs(static_cast<long>(scan.sensorTime.count()));
    const long gapMs = arrival.stampMs - lastContinuousStampMs_;
    lastContinuousStampMs_ = arrival.stampMs;
    std::size_t lost = 0;
    if (!first && gapMs > 0) {
        const long intervals = static_cast<long>(
            (std::chrono::microseconds(std::chrono::milliseconds(gapMs)) + scanInterval_ / 2) /
            scanInterval_);
        lost = static_cast<std::size_t>(std::max(intervals - 1, 0L));
    }
    arrival.lastByteSteady = scan.arrivalSteady;
    arrival.lastByteSystem = scan.arrivalSystem;
    arrival.transferTime = transferTime(replyBytes, lineRateBps_);
    arrival.scanPeriod = geometry_.scanPeriod();
    const StampEstimate estimate = clockEstimate_.estimate(arrival);
    scan.measuredAtSteady = std::chrono::time_point_cast<Clock::Duration>(estimate.stampSteady);
    scan.measuredAt =
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(estimate.stampSystem);
    scan.measuredAtError = estimate.errorBound;
    return {lost, estimate.driftPpm};
}

void StreamReader::takeBlocks(Clock::TimePoint arrivalSteady,
                              std::chrono::system_clock::time_point arrivalSystem) {
    while (std::optional<std::string_view> block = link_.nextBlock()) {
        // The room traded away with the last scan comes back empty: a scan's
        // worth at once, not a dozen reallocations as the values come.
        decoded_.values.reserve(static_cast<std::size_t>(geometry_.stepCount()));
        const scip::StreamBlock decoded =
            scip::decodeStreamBlock(*block, echo_, scip::RANGE_CHARS, decoded_);
        for (int cut = 0; cut < decoded.cutRepliesBefore; ++cut) {
            queue_.noteDamaged("a reply cut short");
        }
        switch (decoded.kind) {
            case scip::StreamBlockKind::OtherReply:       // line noise, or a late reply
            case scip::StreamBlockKind::Acknowledgement:  // the stream's, repeated
                break;
            case scip::StreamBlockKind::Damaged:
                queue_.noteDamaged(scip::describe(decoded.error));
                break;
            case scip::StreamBlockKind::SensorStatus:
                // Sensor trouble (21..98): such replies carry no data.
                queue_.noteDamaged("the sensor reported status " + std::string(decoded.status));
                break;
            case scip::StreamBlockKind::MalformedData:
                queue_.noteDamaged("malformed scan data");
                break;
            case scip::StreamBlockKind::Scan:
                if (decoded_.values.size() != static_cast<std::size_t>(geometry_.stepCount())) {
                    queue_.noteDamaged(std::to_string(decoded_.values.size()) +
                                       " readings instead of " +
                                       std::to_string(geometry_.stepCount()));
                    break;
                }
                // The buffers trade places, so that decoding allocates nothing.
                staging_.rangesMm.swap(decoded_.values);
                staging_.sensorTime = std::chrono::milliseconds(decoded_.timestampMs);
                staging_.reply.assign(decoded.reply);  // room reused
                staging_.arrivalSteady = arrivalSteady;
                staging_.arrivalSystem = arrivalSystem;
                const Gap gap = estimateHostTime(staging_, block->size());
                queue_.push(staging_, gap.lostScans, gap.clockDriftPpm);
                break;
        }
    }
}

}  // namespace qrk
