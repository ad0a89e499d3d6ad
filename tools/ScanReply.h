#pragma once

// The scan commands' parameters (GD/GS, MD/MS), read into the codec's
// scip::ScanRequest, and the body of their replies.

#include <string>
#include <string_view>
#include <vector>

#include "ScipCodec.h"

namespace qrk::sim {

// Digits after the symbol: 10 for GD/GS (start, end, cluster), 13 for MD/MS
// (then interval and scan count).
constexpr std::size_t SINGLE_SCAN_DIGITS = 10;
constexpr std::size_t STREAM_DIGITS = 13;

struct ScanParse {
    scip::ScanRequest request;  // twoCharValues left false: the symbol tells, not the digits
    std::string status;         // "00", or the error status of the first bad field
};

// Parses `digits` (SINGLE_SCAN_DIGITS or STREAM_DIGITS of them, as `stream`
// says). A cluster of 0 means none, as 1 does. Errors: 01/02/03 start/end/cluster not numeric,
// 06/07 interval/scan count not numeric, 04 end step beyond `lastMeasurementStep`, 05 end step
// before start.
ScanParse parseScanParameters(std::string_view digits, bool stream, int lastMeasurementStep);

// The values a request asks for, out of `rangesMm` (one per step from step 0):
// steps start..end in groups of `cluster`, the last group possibly shorter.
// A group gives its smallest reading of at least `minDistanceMm`, or, when all of
// its readings are error codes, the smallest code.
std::vector<long> selectRanges(const std::vector<long>& rangesMm, const scip::ScanRequest& request,
                               long minDistanceMm);

// Body of a scan reply: the time stamp line (`wireTimestampMs`, the sensor
// clock's reading when the scan began), then the values encoded `width`
// characters each (2 or 3) in 64-byte lines, every line with sum and LF.
// Values are clamped to what `width` characters can carry.
std::string scanBody(long wireTimestampMs, const std::vector<long>& values, int width);

}  // namespace qrk::sim
