// SPDX-License-Identifier: Apache-2.0
#include "StreamReader.h"

#include "LinkBudget.h"
#include "StreamBlockDecoder.h"
#include "StreamRequest.h"

namespace qrk {

StreamReader::StreamReader(ScipLink& link, const Geometry& geometry,
                           const StreamDescription& stream, long lineRateBps, ScanQueue& queue)
    : link_(link),
      geometry_(geometry),
      stream_(stream),
      lineRateBps_(lineRateBps),
      queue_(queue),
      stepValues_(stepValuesOf(stream)),
      timeline_(stream.scanInterval) {}

double StreamReader::finish(std::size_t replyBytes) {
    const SensorTimeline::Place place =
        timeline_.place(decoded_.timestampMs, staging_.arrivalSteady);
    staging_.sensorTime = place.time;
    staging_.lostBefore = place.lostBefore;
    ScanArrival arrival;
    arrival.stampMs = static_cast<long>(place.time.time_since_epoch().count());
    arrival.lastByteSteady = staging_.arrivalSteady;
    arrival.lastByteSystem = staging_.arrivalSystem;
    arrival.transferTime = transferTime(replyBytes, lineRateBps_);
    arrival.scanPeriod = geometry_.scanPeriod();
    const StampEstimate estimate = clockEstimate_.estimate(arrival);
    staging_.measuredAtSteady = std::chrono::time_point_cast<Clock::Duration>(estimate.stampSteady);
    staging_.measuredAt =
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(estimate.stampSystem);
    staging_.measuredAtError = estimate.errorBound;
    return estimate.driftPpm;
}

void StreamReader::takeBlocks(Clock::TimePoint arrivalSteady,
                              std::chrono::system_clock::time_point arrivalSystem) {
    const auto values = static_cast<std::size_t>(stream_.valuesPerScan());
    while (std::optional<std::string_view> block = link_.nextBlock()) {
        // The room traded away with the last scan comes back empty: a scan's
        // worth at once, not a dozen reallocations as the values come.
        decoded_.values.reserve(values);
        const scip::StreamBlock decoded = scip::decodeStreamBlock(
            *block, stream_.command, stream_.valueChars, decoded_, stepValues_);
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
                if (decoded_.values.size() != values) {
                    queue_.noteDamaged(std::to_string(decoded_.values.size()) +
                                       " readings instead of " + std::to_string(values));
                    break;
                }
                // The buffers trade places, so that decoding allocates nothing.
                staging_.rangesMm.swap(decoded_.values);
                staging_.intensities.swap(decoded_.intensities);
                staging_.echoRangesMm.swap(decoded_.echoRanges);
                staging_.echoIntensities.swap(decoded_.echoIntensities);
                staging_.echoCounts.swap(decoded_.echoCounts);
                staging_.reply.assign(decoded.reply);  // room reused
                staging_.arrivalSteady = arrivalSteady;
                staging_.arrivalSystem = arrivalSystem;
                const double driftPpm = finish(block->size());
                queue_.push(staging_, driftPpm);
                break;
        }
        // After the block's own scan, so that a caller woken by the damage
        // finds the scan that came with it.
        for (int cut = 0; cut < decoded.cutRepliesBefore; ++cut) {
            queue_.noteDamaged("a reply cut short");
        }
    }
}

}  // namespace qrk
