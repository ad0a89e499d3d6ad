// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a serial line's bit rate allows a scan stream: how long a scan reply
// takes to cross the line, how many scans the sensor must skip so that each
// one sent crosses before the next is due, and whether a line runs at the
// rate it is set to at all (a USB port ignores it).

#include <chrono>
#include <cstddef>
#include <optional>

#include "ScipCodec.h"
#include "ScipLink.h"

namespace qrk {

// Bytes of one scan reply of the stream `request` asks for, from its echo to
// the empty line that ends it; for a multi-echo stream the most it can be
// (every step with MAX_ECHOES echoes).
std::size_t scanReplyBytes(const scip::ScanRequest& request);

// How long `bytes` take to cross a line at `lineRateBps`; zero for a line
// without a bit rate (0: USB, TCP).
std::chrono::microseconds transferTime(std::size_t bytes, long lineRateBps);

// The k of "every k-th scan" (1 to MAX_SKIP_SCANS + 1) that lets each scan
// reply of `request` cross a line at `lineRateBps` before the next one is
// due, with a little to spare; 1 for a line without a bit rate.
int scansPerReply(const scip::ScanRequest& request, std::chrono::microseconds scanPeriod,
                  long lineRateBps);

// How a scan stream is cut to fit a line: its steps grouped into values of
// clusterSteps each (the request's cluster count), every scanEvery-th scan
// sent.
struct LineFit {
    int clusterSteps = 1;
    int scanEvery = 1;
};

// The stream of `request` that a line at `lineRateBps` carries with a
// little to spare, each reply crossing before the next is due: every
// scan, or every k-th; where even every (MAX_SKIP_SCANS + 1)-th scan is
// too much for the line, the fewest steps grouped into each value that
// let it. Full resolution is kept as long as skipping scans is enough.
// Nothing when not even MAX_CLUSTER steps a value fit: a backlog would
// grow without bound.
std::optional<LineFit> fitToLine(const scip::ScanRequest& request,
                                 std::chrono::microseconds scanPeriod, long lineRateBps);

// True when the bytes in `arrivals` came at about the pace of `lineRateBps`,
// as on an RS-232 line; false when they came faster, as a USB port delivers
// them whatever rate it is set to, when too few came to tell, or for a rate
// of 0.
bool cameAtLinePace(const ScipLink::Arrivals& arrivals, long lineRateBps);

}  // namespace qrk
