// SPDX-License-Identifier: Apache-2.0
// The sensor-clock estimator on synthetic scan streams: for each condition
// (drift, departure jitter, scan rate, transport) the error of its estimate
// against the true stamp times after 5 s and after 60 s, the time it takes to
// come within 1 ms for good, how often the true error stayed within the bound
// it gave, and beside it the error of plain arrival stamping, of the lowest
// arrival minus stamp over 2 s, and of an estimator that knew the drift;
// then its cost per scan. Prints a Markdown table; asserts nothing.
//
//   sensor_clock_figures [--seeds N] [--window SECONDS]

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "SensorClockEstimator.h"
#include "SyntheticScanArrivals.h"

namespace {

using namespace std::chrono_literals;
using qrk::test::SyntheticConditions;

constexpr double NS_PER_MS = 1e6;
// Both spans are measured on the true stamps from the first scan and include their start: from 5 s
// up to but not including 60 s is early, from 60 s up to the end at 120 s is late.
constexpr auto EARLY_FROM = 5s;
constexpr auto LATE_FROM = 60s;
constexpr auto RUN_LENGTH = 120s;
constexpr auto CONVERGED_WITHIN = 1ms;
constexpr int DEFAULT_SEEDS = 8;
constexpr auto COST_RUN_LENGTH = std::chrono::hours(1);
constexpr auto SHORT_MINIMUM_WINDOW = 2s;
// A factor that turns the share of honest scans into percent, not a threshold a run has to reach.
constexpr double HONEST_PERCENT = 100;

using Transport = qrk::test::SyntheticTransport;

const char* nameOf(Transport transport) {
    switch (transport) {
        case Transport::Usb:
            return "USB";
        case Transport::Tcp:
            return "TCP";
        case Transport::Serial115200:
            return "115200";
    }
    return "?";
}

// Sorts its own copy, so the caller's order stays as it was. The index is cut down, neither
// rounded nor interpolated: for 10 values a share of 0.99 gives 0.99 * 9 = 8.91, so index 8, the
// second highest. A share of 1 gives the maximum.
double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        // Without this, size() - 1 would wrap to a huge unsigned number. An empty set comes out as
        // NaN rather than as an error of zero.
        return NAN;
    }
    std::sort(values.begin(), values.end());
    std::size_t at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[at];
}

// The lowest of the values added within the last `window` of time: a
// deque of candidates, each lower than the ones before it.
class WindowMinimum {
  public:
    explicit WindowMinimum(std::chrono::nanoseconds window) : window_(window) {}
    // The times passed in must not go backwards. With a 2 s window, 5 at 0 s, 3 at 1 s and 4 at 2
    // s leave 3 and 4 kept; adding 6 at 3.5 s drops the 3, by then 2.5 s old, and returns 4.
    double add(std::chrono::nanoseconds at, double value) {
        // An older value that is no lower than the new one can't be the minimum again, since it
        // also leaves the window first. Equal values go too, which keeps the one that lasts
        // longest.
        while (!kept_.empty() && kept_.back().second >= value) {
            kept_.pop_back();
        }
        kept_.emplace_back(at, value);
        // Needs no check for empty: the entry just added has age 0 and stops the loop. An entry
        // exactly as old as the window still counts.
        while (at - kept_.front().first > window_) {
            kept_.pop_front();
        }
        return kept_.front().second;
    }

  private:
    std::chrono::nanoseconds window_;
    std::deque<std::pair<std::chrono::nanoseconds, double>> kept_;
};

// Gathers all seeds of one condition. run() only appends and counts up, so the percentiles are
// taken over the pooled scans of the runs, not averaged from one percentile per run.
struct Figures {
    std::vector<double> earlyMs, lateMs, plainEarlyMs, boundEarlyMs;
    // Two references: the plain minimum of arrival minus stamp over 2 s,
    // and the floor an estimator reaches that knows the drift and every
    // stamp's exact sensor time (the lowest delay within the window).
    std::vector<double> shortMinimumEarlyMs, knownDriftEarlyMs;
    // One entry per run, where the vectors above get one per scan, so its median and maximum are
    // over the seeds.
    std::vector<double> convergedS;
    // Counted from the first scan on, so the share within the bound includes the first 5 s, which
    // the error percentiles leave out.
    long scans = 0;
    long honest = 0;
    int scansPerReply = 1;
};

// Plays one seeded stream through the estimator and the references in order of arrival. Estimator
// and both minima are made anew here, so nothing learned from one seed reaches the next.
void run(const SyntheticConditions& conditions, std::chrono::seconds window, Figures& figures) {
    qrk::test::SyntheticScanArrivals arrivals(conditions);
    figures.scansPerReply = arrivals.scansPerReply();
    qrk::SensorClockEstimator estimator(window);
    qrk::SteadyTimeNs start{};
    double lastMissS = 0;
    WindowMinimum shortMinimum(SHORT_MINIMUM_WINDOW);
    WindowMinimum lowestDelay(window);
    // The first scan sets the origin of time, and the break is the way out. The scan that reaches
    // RUN_LENGTH has already gone through the estimator but enters no figure.
    for (bool first = true;; first = false) {
        qrk::test::SyntheticScan scan = arrivals.next();
        qrk::StampEstimate estimate = estimator.estimate(scan.arrival);
        if (first) {
            start = scan.trueStampSteady;
        }
        auto since = scan.trueStampSteady - start;
        if (since >= RUN_LENGTH) {
            break;
        }
        double errorNs = static_cast<double>((estimate.stampSteady - scan.trueStampSteady).count());
        double plainNs =
            static_cast<double>((estimate.arrivalStampSteady - scan.trueStampSteady).count());
        double errorMs = std::abs(errorNs) / NS_PER_MS;
        auto sinceArrival = scan.arrival.lastByteSteady.time_since_epoch();
        double stampNs = static_cast<double>(scan.arrival.stampMs) * NS_PER_MS;
        // Stamp plus the lowest offset of the last 2 s, minus the truth. With a stamp of 1000 ms
        // arriving at 5012 ms the offset is 4012; if the lowest in the window is 4003, the
        // estimate is 5003 ms. Drift is not corrected: at 200 ppm the offset moves by 0.4 ms
        // within 2 s.
        double shortMinimumNs =
            stampNs +
            shortMinimum.add(
                sinceArrival,
                static_cast<double>(estimate.arrivalStampSteady.time_since_epoch().count()) -
                    stampNs) -
            static_cast<double>(scan.trueStampSteady.time_since_epoch().count());
        // Subtracting the true stamp before taking the minimum removes the drift, so what is left
        // is the lowest delay itself. This needs the truth, so it serves as a reference and not as
        // a method a host could use.
        double knownDriftNs = lowestDelay.add(sinceArrival, plainNs);
        ++figures.scans;
        if (std::abs(errorNs) <= static_cast<double>(estimate.errorBound.count())) {
            ++figures.honest;
        }
        // Each miss overwrites the one before, so after the loop this holds the time of the last
        // miss. A run that never settles ends up near 120 s, and one without a miss stays at 0.
        if (errorMs > std::chrono::duration<double, std::milli>(CONVERGED_WITHIN).count()) {
            lastMissS = std::chrono::duration<double>(since).count();
        }
        if (since >= LATE_FROM) {
            figures.lateMs.push_back(errorMs);
        } else if (since >= EARLY_FROM) {
            figures.earlyMs.push_back(errorMs);
            figures.plainEarlyMs.push_back(std::abs(plainNs) / NS_PER_MS);
            figures.shortMinimumEarlyMs.push_back(std::abs(shortMinimumNs) / NS_PER_MS);
            figures.knownDriftEarlyMs.push_back(std::abs(knownDriftNs) / NS_PER_MS);
            figures.boundEarlyMs.push_back(static_cast<double>(estimate.errorBound.count()) /
                                           NS_PER_MS);
        }
    }
    figures.convergedS.push_back(lastMissS);
}

void printTable(int seeds, std::chrono::seconds window) {
    std::printf(
        "| drift ppm | jitter ms | scans/s | transport (k) | 5-60 s p50 / p99 / max ms | "
        "60-120 s p50 / p99 / max ms | within 1 ms after s (median / max) | plain p99 ms | "
        "2 s minimum p99 ms | known drift p99 ms | bound p50 ms | within bound %% |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (Transport transport : {Transport::Usb, Transport::Tcp, Transport::Serial115200}) {
        for (int scansPerSecond : {10, 40}) {
            for (auto jitter : {0ms, 2ms, 10ms}) {
                for (double driftPpm : {-200.0, 0.0, 200.0}) {
                    Figures figures;
                    for (int seed = 1; seed <= seeds; ++seed) {
                        SyntheticConditions c =
                            qrk::test::streamOf(scansPerSecond, transport, driftPpm, jitter);
                        c.seed = static_cast<std::uint64_t>(seed);
                        run(c, window, figures);
                    }
                    std::printf(
                        "| %+.0f | %ld | %d | %s (%d) | %.3f / %.3f / %.3f | %.3f / %.3f / %.3f | "
                        "%.1f / %.1f | %.3f | %.3f | %.3f | %.3f | %.2f |\n",
                        driftPpm, static_cast<long>(jitter.count()), scansPerSecond,
                        nameOf(transport), figures.scansPerReply, percentile(figures.earlyMs, 0.5),
                        percentile(figures.earlyMs, 0.99), percentile(figures.earlyMs, 1),
                        percentile(figures.lateMs, 0.5), percentile(figures.lateMs, 0.99),
                        percentile(figures.lateMs, 1), percentile(figures.convergedS, 0.5),
                        percentile(figures.convergedS, 1), percentile(figures.plainEarlyMs, 0.99),
                        percentile(figures.shortMinimumEarlyMs, 0.99),
                        percentile(figures.knownDriftEarlyMs, 0.99),
                        percentile(figures.boundEarlyMs, 0.5),
                        HONEST_PERCENT * static_cast<double>(figures.honest) /
                            static_cast<double>(figures.scans));
                    // Shows each row as soon as its condition is done, even when the output goes
                    // to a file or pipe and would otherwise be held in a buffer.
                    std::fflush(stdout);
                }
            }
        }
    }
}

// Time per estimate at 40 scans a second with 10 ms jitter, over an hour
// of scans, the window full for all but the first minute.
void printCost(std::chrono::seconds window) {
    SyntheticConditions c = qrk::test::streamOf(40, Transport::Tcp, 200, 10ms);
    qrk::test::SyntheticScanArrivals arrivals(c);
    qrk::SensorClockEstimator estimator(window);
    std::vector<qrk::test::SyntheticScan> scans;
    for (;;) {
        // The whole hour, about 144,000 scans, is made before the clock starts, so the cost of
        // producing scans stays out of the timing.
        scans.push_back(arrivals.next());
        if (scans.back().trueStampSteady - scans.front().trueStampSteady >= COST_RUN_LENGTH) {
            break;
        }
    }
    std::vector<double> eachUs;
    eachUs.reserve(scans.size());
    // Summed from the results and printed at the end, so the compiler can't drop the estimates as
    // unused.
    double sink = 0;
    auto began = std::chrono::steady_clock::now();
    for (const qrk::test::SyntheticScan& scan : scans) {
        auto before = std::chrono::steady_clock::now();
        qrk::StampEstimate estimate = estimator.estimate(scan.arrival);
        auto after = std::chrono::steady_clock::now();
        sink += static_cast<double>(estimate.errorBound.count());
        // Each sample includes about one clock reading. The total, and so the mean, also includes
        // the second reading and this push_back.
        eachUs.push_back(std::chrono::duration<double, std::micro>(after - before).count());
    }
    double totalS = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The share of a core is the mean cost times 40: a mean of 5 us would be 200 us of work per
    // second, or 0.02 %.
    std::printf(
        "\nCost per scan (%zu scans, 40 a second for an hour, window %lld s): mean %.2f us, "
        "p50 %.2f us, p99 %.2f us, max %.2f us; %.4f %% of a core at 40 scans a second "
        "(checksum %.0f)\n",
        scans.size(), static_cast<long long>(window.count()),
        1e6 * totalS / static_cast<double>(scans.size()), percentile(eachUs, 0.5),
        percentile(eachUs, 0.99), percentile(eachUs, 1),
        100 * 40 * totalS / static_cast<double>(scans.size()), sink);
}

// A whole number from 1 on, or 0 when `text` is none.
int positive(const char* text) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // The end checks refuse text without digits and text with a tail, such as "8x". The upper
    // limit keeps the cast to int in range.
    return end != text && *end == '\0' && value > 0 && value <= INT_MAX ? static_cast<int>(value)
                                                                        : 0;
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = DEFAULT_SEEDS;
    int windowS = static_cast<int>(qrk::SensorClockEstimator::DEFAULT_WINDOW.count());
    for (int i = 1; i < argc; i += 2) {
        int* option = std::strcmp(argv[i], "--seeds") == 0    ? &seeds
                      : std::strcmp(argv[i], "--window") == 0 ? &windowS
                                                              : nullptr;
        // The order matters: an unknown option is caught before the null pointer is written
        // through, and a missing value before argv is read past its last argument. The value is
        // stored first and then tested, so 0 marks bad text.
        if (option == nullptr || i + 1 == argc || (*option = positive(argv[i + 1])) == 0) {
            std::fprintf(stderr,
                         "usage: sensor_clock_figures [--seeds N] [--window SECONDS], each a "
                         "whole number from 1\n");
            return 2;
        }
    }
    std::chrono::seconds window(windowS);
    std::printf("Window %lld s, %d runs of %lld s per condition.\n\n",
                static_cast<long long>(window.count()), seeds,
                static_cast<long long>(RUN_LENGTH.count()));
    printTable(seeds, window);
    printCost(window);
    return 0;
}
