// SPDX-License-Identifier: Apache-2.0
#pragma once

// When each recorded scan goes out as a recording is played: at the pace of
// the recording, its log times' differences divided by the speed, from the
// scan --start names on, once or again and again (--loop).
//
// The recording's time is the sum of its intervals, each taken as at least
// zero, so that a recorder's system clock stepping back during the session
// plays as one interval of zero, never out of order. The first scan leaves
// one scan interval after the stream starts, as a sensor's first turn ends;
// after the last one, with --loop, the first again one scan interval later.
//
// Pure: time comes in as arguments.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "SensorClock.h"

namespace qrk::sim {

struct PlaybackOptions {
    // Slowest and fastest --speed: a hundredth and a hundred times the
    // recorded pace, far past any use, yet a pace a loop can keep.
    static constexpr double SLOWEST_SPEED = 0.01;
    static constexpr double FASTEST_SPEED = 100;

    double speed = 1;                  // 2: twice as fast
    std::chrono::nanoseconds start{};  // into the recording, from its first scan
    bool loop = false;
};

class Playback {
  public:
    // `logTimesNs`: the scans' log times in the order they are played (not
    // empty); `scanInterval`: the recorded stream's time between two scans.
    Playback(const std::vector<std::uint64_t>& logTimesNs, std::chrono::nanoseconds scanInterval,
             const PlaybackOptions& options);

    // The recording's time of its last scan, from its first.
    std::chrono::nanoseconds duration() const;
    // The first scan played: the first at least --start into the recording;
    // nothing when the recording ends before that.
    std::optional<std::size_t> firstScan() const { return first_; }

    // The stream starts at `now`: from the first scan on.
    void begin(SinceStart now);
    // The stream stops; nothing more is due.
    void stop() { next_.reset(); }

    // The scan to go out next and when; nothing when stopped or played
    // through once without --loop.
    struct Due {
        std::size_t scan = 0;
        SinceStart at{0};
    };
    std::optional<Due> next() const;
    // Moves past the scan next() gives; true when that scan was the
    // recording's last (the loop starts again, or playing ends).
    bool advance();

    // Times through the recording begun since the stream started, 1 during the first.
    long round() const { return round_; }
    // --speed: 2 plays twice as fast.
    double speed() const { return options_.speed; }

  private:
    std::chrono::nanoseconds scaled(std::chrono::nanoseconds recorded) const;

    std::vector<std::chrono::nanoseconds> elapsed_;  // each scan's recording time from the first
    std::chrono::nanoseconds scanInterval_;
    PlaybackOptions options_;
    std::optional<std::size_t> first_;
    std::optional<std::size_t> next_;
    SinceStart roundStart_{0};  // when the first scan of this round is due
    long round_ = 0;
};

}  // namespace qrk::sim
