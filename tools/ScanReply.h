// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the simulator makes of a scan command (GD/GS, MD/MS, read by the
// codec's parseScanCommand): the values its reply carries, and the body of
// that reply.

#include <string>
#include <vector>

#include "ScipCodec.h"

namespace qrk::sim {

// The values a request asks for, out of `rangesMm` (one per step from step 0):
// steps start..end in groups of `cluster`, the last group possibly shorter.
// A group gives its smallest reading of at least `minDistanceMm`, or, when all of
// its readings are error codes, the smallest code.
std::vector<long> selectRanges(const std::vector<long>& rangesMm, const scip::ScanRequest& request,
                               long minDistanceMm);
// The steps those values come from: for each group the step whose reading
// selectRanges() gives.
std::vector<std::size_t> selectSteps(const std::vector<long>& rangesMm,
                                     const scip::ScanRequest& request, long minDistanceMm);

// Body of a scan reply: the time stamp line (`wireTimestampMs`, the sensor
// clock's reading when the scan began), then the values encoded `width`
// characters each (2 or 3) in 64-byte lines, every line with sum and LF.
// Values are clamped to what `width` characters can carry.
std::string scanBody(long wireTimestampMs, const std::vector<long>& values, int width);
// Body of a reply to an intensity or echo request, out of a scene's
// `returns` (Scene::returns()): each group's step chosen by its first echo
// as selectSteps() does, then that step's intensity and echoes with it.
std::string stepsBody(long wireTimestampMs, const scip::ScanData& returns,
                      const scip::ScanRequest& request, long minDistanceMm);

}  // namespace qrk::sim
