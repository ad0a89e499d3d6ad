// SPDX-License-Identifier: Apache-2.0
#pragma once

// One scan as a ROS 2 sensor_msgs/msg/LaserScan message in CDR (see
// LaserScanSchema.h), from plain numbers: the sensor's geometry as its PP
// reply and the scan request give it, the ranges in millimetres as the sensor
// sent them, and the scan's time on the host's clock.
//
// Readings that are no distance become +Inf, -Inf or NaN by their code
// (RangeReading.h); the raw channel keeps the codes.
// Pure: no I/O.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "BasicResult.h"
#include "WallTime.h"

namespace qrk {

inline constexpr char LASER_FRAME_ID[] = "laser";

struct LaserScanGeometry {
    int stepsPerTurn = 0;  // ARES: steps in one full turn of the mirror
    int frontStep = 0;     // AFRT: the step that points straight ahead
    int firstStep = 0;     // the step of the first reading sent
    int clusterSteps = 1;  // neighbouring steps merged into one reading; 1: none
    // One turn of the mirror: 60 s / SCAN (rpm).
    std::chrono::nanoseconds turnPeriod{0};
    // From one scan sent to the next: the turn period times one more than
    // the scans skipped between two sent.
    std::chrono::nanoseconds scanInterval{0};
    long minRangeMm = 0;  // DMIN
    long maxRangeMm = 0;  // DMAX
    // The header's frame_id: the sensor's coordinate frame.
    std::string frameId = LASER_FRAME_ID;
};

enum class LaserScanFailure {
    None,
    BadGeometry,      // detail: which number is out of its range
    StampOutOfRange,  // detail: the stamp in ns; before 1970 or past the header's 32-bit seconds
    BadEchoes,        // detail: the echo slots or a count that do not fit together
};

// Replaces `out` with the message (empties it on a failure). A reading k (from 0) gets the angle of
// its group's middle step, (firstStep + k * clusterSteps + (clusterSteps - 1) / 2
// - frontStep) * 2 pi / stepsPerTurn; time_increment is the time between two
// readings, turnPeriod * clusterSteps / stepsPerTurn. `intensities`, one per
// reading in the sensor's raw count, fill the message's intensities; empty
// (or of another length) they stay empty.
BasicResult<Done, LaserScanFailure> encodeLaserScan(const LaserScanGeometry& geometry,
                                                    WallTimeNs stamp,
                                                    const std::vector<long>& rangesMm,
                                                    std::vector<std::uint8_t>& out,
                                                    const std::vector<long>& intensities = {});

// The same scan with every echo of each reading, as a ROS 2
// sensor_msgs/msg/MultiEchoLaserScan (MULTI_ECHO_LASER_SCAN_SCHEMA_NAME), the
// head as encodeLaserScan writes it: reading i's echo j is at
// i * slotsPerReading + j of `echoRangesMm`, for j < echoCounts[i]; each
// becomes a reading as a LaserScan's range does (RangeReading.h).
// `echoIntensities`, in the same slots in the sensor's raw count, fill the
// intensities; empty (or of another length) they stay empty. Fails with
// BadEchoes unless the slots hold echoCounts.size() readings and no count
// passes slotsPerReading.
BasicResult<Done, LaserScanFailure> encodeMultiEchoLaserScan(
    const LaserScanGeometry& geometry, WallTimeNs stamp, std::size_t slotsPerReading,
    const std::vector<std::uint8_t>& echoCounts, const std::vector<long>& echoRangesMm,
    std::vector<std::uint8_t>& out, const std::vector<long>& echoIntensities = {});

}  // namespace qrk
