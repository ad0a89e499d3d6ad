// SPDX-License-Identifier: Apache-2.0
#include "FrameTimeline.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace qrk::bench {

// Turns logs of times into figures: the loader parses one nanosecond count per line and gives up
// at the first bad one, and the rest is arithmetic on the resulting lists. The window functions
// find their range by binary search, so their lists must be in ascending order, which nothing here
// checks. A window bound that equals a logged time includes it.
std::optional<std::vector<MonotonicTime>> loadMonotonicTimes(const std::string& path,
                                                             std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = path + ": cannot open (did the watched program exit normally?)";
        return std::nullopt;
    }
    std::vector<MonotonicTime> times;
    std::string line;
    while (std::getline(file, line)) {
        std::size_t used = 0;
        long long ns = 0;
        try {
            ns = std::stoll(line, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // stoll() stops at the first character it cannot use, so "12x" parses with `used` 2
        // against a size of 3 and is refused. An empty line or an overflowing number throws and
        // arrives here with 0.
        if (used == 0 || used != line.size()) {
            error = path + ": '" + line + "' is not a time in nanoseconds";
            return std::nullopt;
        }
        times.emplace_back(std::chrono::nanoseconds(ns));
    }
    return times;
}

ScanFrameFigures scanFrameFigures(const std::vector<MonotonicTime>& scanTimes,
                                  const std::vector<MonotonicTime>& swapTimes,
                                  MonotonicTime windowStart, MonotonicTime windowEnd) {
    ScanFrameFigures figures;
    auto first = std::lower_bound(scanTimes.begin(), scanTimes.end(), windowStart);
    auto end = std::upper_bound(first, scanTimes.end(), windowEnd);
    if (end == scanTimes.end() && end != first) {
        --end;  // the last scan in the log has no successor to bound it
    }
    if (first == end) {
        return figures;
    }
    figures.scans = end - first;
    // *end is the scan after the last counted one.
    auto framesFrom = std::lower_bound(swapTimes.begin(), swapTimes.end(), *first);
    // A swap at exactly the bounding scan's time belongs to that scan and is left out.
    auto framesTo = std::lower_bound(framesFrom, swapTimes.end(), *end);
    figures.frames = framesTo - framesFrom;
    for (auto scan = first; scan != end; ++scan) {
        auto swap = std::lower_bound(swapTimes.begin(), swapTimes.end(), *scan);
        // `scan + 1` is at most `end`, which always points at a real entry here.
        if (swap == swapTimes.end() || *swap >= *(scan + 1)) {
            ++figures.scansNotShown;
        } else {
            figures.latencies.push_back(*swap - *scan);
        }
    }
    return figures;
}

std::chrono::nanoseconds meanInterval(const std::vector<MonotonicTime>& times,
                                      MonotonicTime windowStart, MonotonicTime windowEnd) {
    auto first = std::lower_bound(times.begin(), times.end(), windowStart);
    auto end = std::upper_bound(first, times.end(), windowEnd);
    if (end - first < 2) {
        return {};
    }
    // The gaps add up to last minus first: 10, 20, 30 and 40 ms give 30 / 3 = 10 ms.
    return (*(end - 1) - *first) / (end - first - 1);
}

std::chrono::nanoseconds percentile(std::vector<std::chrono::nanoseconds> durations,
                                    double fraction) {
    if (durations.empty()) {
        return {};
    }
    std::sort(durations.begin(), durations.end());
    // With 4 durations, 0.99 gives ceil(3.96) = 4, the largest. The clamp lifts rank 0 to 1, so
    // fraction 0 gives the smallest.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * double(durations.size())));
    return durations[std::clamp<std::size_t>(rank, 1, durations.size()) - 1];
}

}  // namespace qrk::bench
