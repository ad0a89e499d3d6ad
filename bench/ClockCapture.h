// SPDX-License-Identifier: Apache-2.0
#pragma once

// A stream of urg-sim read by qrk::Sensor, kept as what the host saw of each
// scan (its stamp, its arrival, its size, the library's measuredAt) beside
// the instant urg-sim's --truth-log says the stamp was taken: enough to run
// any estimator on exactly the stream the library had. Captures can be
// written to a text file and read back, so that an estimator can be tried
// again on the same streams without running them again.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qrk::bench {

struct SimStream {
    double driftPpm = 0;
    double jitterMs = 0;
    std::string model;  // urg-sim --model
    std::string link;   // "pty", "tcp" or an RS-232 bit rate paced on a pty
    int seed = 1;
    std::chrono::seconds length{62};
};

struct CapturedScan {
    long stampMs = 0;  // unwrapped, as the library gives it
    std::chrono::nanoseconds arrivalSteady{0};
    std::chrono::nanoseconds arrivalSystem{0};
    std::size_t replyBytes = 0;
    std::chrono::nanoseconds measuredAtSystem{0};
    // When urg-sim took the stamp, on the system clock; none when its truth
    // log has no line for it.
    std::optional<std::chrono::nanoseconds> truthSystem;
};

struct Capture {
    std::chrono::nanoseconds scanPeriod{0};
    long lineRateBps = 0;  // 0: no RS-232 line
    std::vector<CapturedScan> scans;
    std::string failure;  // why there are no scans
};

// Runs urg-sim for `stream` and reads every scan for its length. Blocks for
// that long.
Capture captureStream(const SimStream& stream);

// A file name that tells the stream, e.g. "A240-pty-j2-d-200-s3.txt".
std::string captureFileName(const SimStream& stream);

bool writeCapture(const std::string& path, const Capture& capture);
// Nothing when the file cannot be read or is not a capture.
std::optional<Capture> readCapture(const std::string& path);

}  // namespace qrk::bench
