// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the simulated sensor sees: one range per step for every scan.

#include <vector>

#include "ScipCodec.h"

namespace qrk::sim {

// Sent for a step with no echo (nothing hit, or beyond DMAX). Below DMIN on
// every model, so a client reads it as an error code.
constexpr long NO_ECHO_CODE = 1;

class Scene {
  public:
    virtual ~Scene() = default;

    // Ranges in millimetres of scan `scanIndex` (scan 0 starts with the
    // simulator), one per step from step 0 to the model's last step. Values
    // below DMIN are error codes. The same index always gives the same ranges.
    virtual std::vector<long> rangesMm(long scanIndex) const = 0;
};

}  // namespace qrk::sim
