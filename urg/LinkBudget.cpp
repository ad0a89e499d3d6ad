// SPDX-License-Identifier: Apache-2.0
#include "LinkBudget.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qrk {

namespace {

using std::chrono::microseconds;

constexpr long MICROSECONDS_PER_SECOND = 1000 * 1000;
// A line is kept this far below full, for gaps between the sensor's bytes.
constexpr double LINE_HEADROOM = 1.05;
// Bytes after the first read needed to judge a line's pace: a reply that came
// in one piece says nothing but "fast".
constexpr std::size_t MIN_BYTES_TO_JUDGE = 32;
// A line that carried bytes in at least this share of their time at the set
// rate runs at that rate; a USB port is many times faster.
constexpr double PACED_SHARE = 0.5;

}  // namespace

std::size_t scanReplyBytes(const scip::ScanRequest& request) {
    const int cluster = std::max(request.cluster, 1);
    const int values = (request.endStep - request.startStep + cluster) / cluster;
    const std::string echoLine = scip::streamCommand(request);
    const std::string statusLine = scip::withChecksum(scip::SCAN_DATA_STATUS) + scip::LF;
    // The longest reply the request can have: every multi-echo step with all
    // its echoes.
    const auto steps = static_cast<std::size_t>(std::max(values, 0));
    scip::ScanData zeros{0, std::vector<long>(steps)};
    zeros.intensities.resize(steps);
    zeros.echoCounts.assign(steps, static_cast<std::uint8_t>(scip::MAX_ECHOES));
    const std::string body = scip::encodeScanBody(zeros, request.rangeChars(), request.values);
    return echoLine.size() + statusLine.size() + body.size() + 1;
}

microseconds transferTime(std::size_t bytes, long lineRateBps) {
    if (lineRateBps <= 0) {
        return microseconds::zero();
    }
    const long long bits = static_cast<long long>(bytes) * scip::LINE_BITS_PER_BYTE;
    return microseconds((bits * MICROSECONDS_PER_SECOND + lineRateBps - 1) / lineRateBps);
}

int scansPerReply(const scip::ScanRequest& request, microseconds scanPeriod, long lineRateBps) {
    const microseconds needed = transferTime(scanReplyBytes(request), lineRateBps);
    if (needed <= microseconds::zero() || scanPeriod <= microseconds::zero()) {
        return 1;
    }
    const double periods = LINE_HEADROOM * static_cast<double>(needed.count()) /
                           static_cast<double>(scanPeriod.count());
    int scans = 1;
    while (scans < scip::MAX_SKIP_SCANS + 1 && scans < periods) {
        ++scans;
    }
    return scans;
}

std::optional<LineFit> fitToLine(const scip::ScanRequest& request, microseconds scanPeriod,
                                 long lineRateBps) {
    scip::ScanRequest cut = request;
    for (int cluster = std::max(request.cluster, 1); cluster <= scip::MAX_CLUSTER; ++cluster) {
        cut.cluster = cluster;
        const int scans = scansPerReply(cut, scanPeriod, lineRateBps);
        const microseconds needed = transferTime(scanReplyBytes(cut), lineRateBps);
        if (LINE_HEADROOM * static_cast<double>(needed.count()) <=
            static_cast<double>((scanPeriod * scans).count())) {
            return LineFit{cluster, scans};
        }
    }
    return std::nullopt;
}

bool cameAtLinePace(const ScipLink::Arrivals& arrivals, long lineRateBps) {
    const std::size_t laterBytes = arrivals.bytes - arrivals.firstReadBytes;
    if (lineRateBps <= 0 || laterBytes < MIN_BYTES_TO_JUDGE) {
        return false;
    }
    const auto took = std::chrono::duration_cast<microseconds>(arrivals.latest - arrivals.first);
    return static_cast<double>(took.count()) >=
           PACED_SHARE * static_cast<double>(transferTime(laterBytes, lineRateBps).count());
}

}  // namespace qrk
