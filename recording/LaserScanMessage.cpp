// SPDX-License-Identifier: Apache-2.0
#include "LaserScanMessage.h"

#include <cmath>

#include "CdrWriter.h"
#include "RangeReading.h"
#include "RosTime.h"

namespace qrk {

namespace {

constexpr double TWO_PI = 2.0 * M_PI;

// Keeps the fraction: 25 ms gives 0.025.
double seconds(std::chrono::nanoseconds duration) {
    return std::chrono::duration<double>(duration).count();
}

std::string badNumber(const char* name, long long value) {
    return std::string(name) + " " + std::to_string(value);
}

// Returns an empty text when the geometry can be used, otherwise the field at fault and its value.
// A stepsPerTurn of 0 has to be refused because writeHead() divides by it. Periods of 0 pass, and
// so do equal range bounds.
std::string geometryFault(const LaserScanGeometry& geometry) {
    if (geometry.stepsPerTurn <= 0) {
        return badNumber("stepsPerTurn", geometry.stepsPerTurn);
    }
    if (geometry.clusterSteps < 1) {
        return badNumber("clusterSteps", geometry.clusterSteps);
    }
    if (geometry.turnPeriod.count() < 0) {
        return badNumber("turnPeriod (ns)", geometry.turnPeriod.count());
    }
    if (geometry.scanInterval.count() < 0) {
        return badNumber("scanInterval (ns)", geometry.scanInterval.count());
    }
    if (geometry.minRangeMm < 0 || geometry.maxRangeMm < geometry.minRangeMm) {
        return "range bounds " + std::to_string(geometry.minRangeMm) + ".." +
               std::to_string(geometry.maxRangeMm) + " mm";
    }
    return {};
}

// Everything up to range_max, the same in LaserScan and MultiEchoLaserScan,
// for `count` readings.
BasicResult<Done, LaserScanFailure> writeHead(const LaserScanGeometry& geometry, WallTimeNs stamp,
                                              std::size_t count, CdrWriter& cdr) {
    // Geometry and stamp are both checked before the first field goes out, so a failure adds
    // nothing to what the writer already holds.
    std::string fault = geometryFault(geometry);
    if (!fault.empty()) {
        return failed(LaserScanFailure::BadGeometry, fault);
    }
    const std::optional<RosTime> stampTime = rosTime(stamp);
    if (!stampTime) {
        return failed(LaserScanFailure::StampOutOfRange,
                      std::to_string(stamp.time_since_epoch().count()));
    }

    // Angles are counted from frontStep, in radians. With 1440 steps a turn, firstStep 0,
    // frontStep 540 and clusters of 3, a step is 0.25 degrees, the first angle (0 + 1 - 540) *
    // 0.25 = -134.75 degrees and the increment 0.75 degrees.
    double radPerStep = TWO_PI / geometry.stepsPerTurn;
    // A reading stands for a whole cluster and is placed at its middle. Dividing by 2.0 keeps the
    // half step of an even cluster: 4 steps give 1.5.
    double middleOfGroup = (geometry.clusterSteps - 1) / 2.0;
    double angleMin = (geometry.firstStep + middleOfGroup - geometry.frontStep) * radPerStep;
    double increment = geometry.clusterSteps * radPerStep;
    // The last angle lies count - 1 increments on, so 360 readings at 0.75 degrees span 269.25.
    // The test for 0 matters because count is unsigned and count - 1 would wrap round; without
    // readings both angles are equal.
    double angleMax = angleMin + (count > 0 ? static_cast<double>(count - 1) : 0.0) * increment;

    cdr.int32(stampTime->sec);
    cdr.uint32(stampTime->nanosec);
    cdr.string(geometry.frameId);
    cdr.float32(static_cast<float>(angleMin));
    cdr.float32(static_cast<float>(angleMax));
    cdr.float32(static_cast<float>(increment));
    // Time from one reading to the next, the cluster's share of a turn: 25 ms * 3 / 1440 is about
    // 52 microseconds.
    cdr.float32(static_cast<float>(seconds(geometry.turnPeriod) * geometry.clusterSteps /
                                   geometry.stepsPerTurn));
    cdr.float32(static_cast<float>(seconds(geometry.scanInterval)));
    cdr.float32(metresOf(geometry.minRangeMm));
    cdr.float32(metresOf(geometry.maxRangeMm));
    return Done{};
}

// What stops the echoes from being read as `slotsPerReading` slots a reading.
std::string echoesFault(std::size_t slotsPerReading, const std::vector<std::uint8_t>& echoCounts,
                        const std::vector<long>& echoRangesMm) {
    // The test for 0 comes first because the others divide by it. Both quotient and remainder
    // count: 13 slots at 3 a reading give the quotient 4, as 12 do, and only the remainder shows
    // the odd one.
    if (slotsPerReading == 0 || echoRangesMm.size() / slotsPerReading != echoCounts.size() ||
        echoRangesMm.size() % slotsPerReading != 0) {
        return std::to_string(echoRangesMm.size()) + " echo slots for " +
               std::to_string(echoCounts.size()) + " readings of " +
               std::to_string(slotsPerReading);
    }
    for (std::size_t i = 0; i < echoCounts.size(); ++i) {
        // A larger count would make the encoder read into the next reading's slots, or past the
        // end for the last reading.
        if (echoCounts[i] > slotsPerReading) {
            return "reading " + std::to_string(i) + " has " + std::to_string(echoCounts[i]) +
                   " echoes, more than its " + std::to_string(slotsPerReading) + " slots";
        }
    }
    return {};
}

}  // namespace

BasicResult<Done, LaserScanFailure> encodeLaserScan(const LaserScanGeometry& geometry,
                                                    WallTimeNs stamp,
                                                    const std::vector<long>& rangesMm,
                                                    std::vector<std::uint8_t>& out,
                                                    const std::vector<long>& intensities) {
    const std::size_t count = rangesMm.size();
    CdrWriter cdr(out);
    // An estimate to spare reallocations, covering the head and the ranges; a long frame name or
    // intensities can still make the vector grow.
    out.reserve(out.size() + 64 + count * sizeof(float));
    auto head = writeHead(geometry, stamp, count, cdr);
    if (!head.ok()) {
        // The writer has already put its header into `out`, so it is emptied rather than left with
        // the start of a message.
        out.clear();
        return head;
    }
    cdr.sequenceLength(static_cast<std::uint32_t>(count));
    const RangeCodes codes = rangeCodesOf(geometry.stepsPerTurn);
    for (long rangeMm : rangesMm) {
        cdr.float32(rangeReadingM(rangeMm, geometry.minRangeMm, codes));
    }
    // Intensities are optional, and a length other than that of the ranges is no error: 1080 of
    // them for 1081 ranges are left out, and the sequence is written with a count of 0.
    const bool withIntensity = intensities.size() == count;
    cdr.sequenceLength(static_cast<std::uint32_t>(withIntensity ? count : 0));
    if (withIntensity) {
        for (long intensity : intensities) {
            cdr.float32(static_cast<float>(intensity));
        }
    }
    return Done{};
}

BasicResult<Done, LaserScanFailure> encodeMultiEchoLaserScan(
    const LaserScanGeometry& geometry, WallTimeNs stamp, std::size_t slotsPerReading,
    const std::vector<std::uint8_t>& echoCounts, const std::vector<long>& echoRangesMm,
    std::vector<std::uint8_t>& out, const std::vector<long>& echoIntensities) {
    // Checked before the writer empties `out`, so BadEchoes leaves the old content in place, while
    // a failure of the head clears it.
    std::string fault = echoesFault(slotsPerReading, echoCounts, echoRangesMm);
    if (!fault.empty()) {
        return failed(LaserScanFailure::BadEchoes, fault);
    }
    const std::size_t count = echoCounts.size();
    CdrWriter cdr(out);
    // Room for both sequences with each slot used: a reading takes a 4-byte count and 4 bytes a
    // slot in each, so 1000 readings of 3 slots need 32000 bytes beside the head.
    out.reserve(out.size() + 64 + count * sizeof(float) * 2 * (1 + slotsPerReading));
    auto head = writeHead(geometry, stamp, count, cdr);
    if (!head.ok()) {
        out.clear();
        return head;
    }
    const RangeCodes codes = rangeCodesOf(geometry.stepsPerTurn);
    // Writes a sequence of sequences, one inner count for each reading. The slots lie at a fixed
    // stride but only the used ones go out: with 3 slots a reading, echo 1 of reading 2 is slot 7,
    // and a reading without echoes is just a count of 0.
    auto writeEchoes = [&](const std::vector<long>& slots, auto reading) {
        cdr.sequenceLength(static_cast<std::uint32_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            cdr.sequenceLength(echoCounts[i]);
            for (std::size_t j = 0; j < echoCounts[i]; ++j) {
                cdr.float32(reading(slots[i * slotsPerReading + j]));
            }
        }
    };
    writeEchoes(echoRangesMm,
                [&](long rangeMm) { return rangeReadingM(rangeMm, geometry.minRangeMm, codes); });
    // Intensities are read with the same counts and slot positions as the ranges, so they are used
    // only when both vectors have the same length.
    if (echoIntensities.size() == echoRangesMm.size()) {
        writeEchoes(echoIntensities, [](long intensity) { return static_cast<float>(intensity); });
    } else {
        // The field itself cannot be skipped: the reader expects a count here, even if it is 0.
        cdr.sequenceLength(0);
    }
    return Done{};
}

}  // namespace qrk
