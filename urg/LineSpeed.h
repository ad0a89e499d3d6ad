// SPDX-License-Identifier: Apache-2.0
#pragma once

// The bit rate of a serial line, for the code that finds the rate an RS-232
// sensor runs at. Apart from ByteStream: a network link has no such thing.

#include <optional>

#include "Result.h"

namespace qrk {

class LineSpeed {
  public:
    virtual ~LineSpeed() = default;

    // Sets the line to `bitRateBps` bit/s and drops whatever was waiting in
    // either direction (at the old rate it is noise). Does not block. Fails
    // with UnsupportedBitRate or OpenFailed.
    virtual Result<Done> setBitRate(long bitRateBps) = 0;

    // The rate the line is set to, in bit/s.
    virtual long bitRateBps() const = 0;

    // Whether bytes cross the line at that rate: true on an RS-232 line,
    // false on a USB modem-class port (which takes any rate and ignores it),
    // nothing when the system cannot tell (a pseudo-terminal, an unknown
    // driver): then only the pace of the bytes tells.
    virtual std::optional<bool> carriesItsRate() const { return std::nullopt; }
};

}  // namespace qrk
