// SPDX-License-Identifier: Apache-2.0
#pragma once

// How a running stream is faring, counted from the moment it started: what
// came, what was lost or damaged on the way, and how the sensor's clock
// runs against this computer's.

#include <chrono>
#include <cstdint>
#include <string>

namespace qrk {

struct LinkHealth {
    std::uint64_t bytes = 0;  // every byte received
    std::uint64_t scans = 0;  // scans received whole
    // Scans of the stream that never arrived, from the gaps between the
    // stamps of those that did: the line's losses, the sensor's, and the
    // damaged replies'.
    std::uint64_t lostScans = 0;
    // Replies of the stream dropped as damaged (a wrong sum, a wrong length,
    // a reply cut short, a sensor status instead of data), and why the last
    // one was.
    std::uint64_t damagedReplies = 0;
    std::string lastDamage;
    // Scans received whole that a caller who fell behind never got: the
    // oldest go when the library's queue is full.
    std::uint64_t droppedForRoom = 0;
    // How fast the sensor's clock runs against this computer's steady clock,
    // in parts per million (positive: the sensor's is fast), as the estimate
    // of each scan's host time has fitted it; 0 until it has.
    double clockDriftPpm = 0;
    // The sensor's time from one scan of the stream to the next: its scan
    // period, or k periods where the sensor was asked for every k-th scan
    // only (an RS-232 line too slow for every one). 1 s divided by it is
    // the rate the stream comes at when nothing is lost.
    std::chrono::microseconds scanInterval{0};
};

}  // namespace qrk
