// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the simulated sensor sees: one range per step for every scan, and
// every return of each step with its intensity.

#include <vector>

#include "ScipCodec.h"

namespace qrk::sim {

// Sent for a step with no echo (nothing hit, or beyond DMAX). Below DMIN on
// every model, so a client reads it as an error code.
constexpr long NO_ECHO_CODE = 1;
// The intensity of a plain surface (a painted wall), in the unit's own count.
constexpr long PLAIN_INTENSITY = 1000;

class Scene {
  public:
    virtual ~Scene() = default;

    // Ranges in millimetres of scan `scanIndex` (scan 0 starts with the
    // simulator), one per step from step 0 to the model's last step. Values
    // below DMIN are error codes. The same index always gives the same ranges.
    virtual std::vector<long> rangesMm(long scanIndex) const = 0;
    // Every return of scan `scanIndex`'s steps, nearest first, laid out as
    // the codec's ScanData (StepDecoder.h), one step each from step 0:
    // `values` is rangesMm(). By default one return a step, of
    // PLAIN_INTENSITY (0 for a step with no echo).
    virtual scip::ScanData returns(long scanIndex) const;
};

}  // namespace qrk::sim
