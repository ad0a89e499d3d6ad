// SPDX-License-Identifier: Apache-2.0
#pragma once

// The sensor's clock of a replay played at another --speed than the
// recorded one: each scan reply's stamp is rewritten (its sum with it) so
// that the clock runs at the replay's pace, as a sensor's would, and a
// client's time estimate, drift and latency stay true. From the first scan
// of a round (the stream's start, a loop's start again) the played stamps
// advance by the recorded ones' steps divided by the speed, across the
// 24-bit clock's wrap. At speed 1 every reply stays as it was recorded, byte
// for byte; so does one whose stamp line cannot be read (a damaged reply as
// it was received).
//
// Its motor runs at that pace too: PP's SCAN says the recorded speed times
// the replay's, within what a sensor can turn (SLOWEST_MOTOR_RPM to
// FASTEST_MOTOR_RPM), so that a client's scan period matches the stamps and
// no scan counts as lost; past those bounds the scans come further apart
// than the period says.
//
// Pure.

#include <optional>
#include <string>

namespace qrk::sim {

class ReplayStamps {
  public:
    explicit ReplayStamps(double speed) : speed_(speed) {}

    // The next scan is the first of a round: it keeps its recorded stamp.
    void restart() { recordedBefore_.reset(); }

    // `reply`, a stream's scan reply as recorded, on the replay's clock.
    std::string paced(std::string reply);
    // `reply`, the recorded PP reply, with its SCAN at the replay's pace; as
    // it is at speed 1 or without a SCAN line that reads as a number.
    std::string pacedParameters(std::string reply) const;

  private:
    double speed_;
    std::optional<long> recordedBefore_;  // the stamp of the scan played before, as recorded
    double playedMs_ = 0;                 // its stamp as played, unwrapped
};

}  // namespace qrk::sim
