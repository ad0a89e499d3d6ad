// SPDX-License-Identifier: Apache-2.0
// Figures of qrk::UrgCtrl against urg-sim over a real pseudo-terminal or TCP
// on 127.0.0.1: how long connect() takes on each transport and bit rate and
// how many scans come per second, how many captures a caller gets per scan
// the sensor sends, and what each simulated fault costs. Run once by hand
// (about four minutes); prints one line per figure. Not a test: nothing here
// is asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <urg/UrgCtrl.h>
#include "OpenDescriptors.h"
#include "ProcessorTime.h"
#include "SimProcess.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qrk::test::SimProcess;

// Each measurement starts its own simulator, connects a fresh UrgCtrl to the path the simulator
// gives, and prints the result at once. captureFor does the counting for the link table, the
// captures per scan and the damaging faults; its callers pass the sensor's scan period, because
// the number of scans sent is worked out from time stamps rather than observed. A simulator that
// does not start ends the whole program, while a failed connect is only printed and the remaining
// figures still run.
constexpr long BAUD_RATE = 115200;
constexpr int CONNECTS_PER_MODEL = 10;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Callers use only the difference between two readings, so it does not matter where the count
// begins.
double processorMs() {
    return std::chrono::duration<double, std::milli>(qrk::test::processorTime()).count();
}

std::unique_ptr<SimProcess> startSim(const std::vector<std::string>& arguments) {
    auto sim = SimProcess::start(arguments);
    if (!sim) {
        std::fprintf(stderr, "urg-sim did not start: %s\n", qrk::test::lastStartError().c_str());
        std::exit(1);
    }
    return sim;
}

// Connect times in ms of CONNECTS_PER_MODEL fresh simulators started with
// `arguments`, sorted; empty after a failure, which is printed.
std::vector<double> connectTimesMs(const std::vector<std::string>& arguments, const char* label) {
    std::vector<double> times;
    for (int i = 0; i < CONNECTS_PER_MODEL; ++i) {
        auto sim = startSim(arguments);
        qrk::UrgCtrl urg;
        // The clock starts after the simulator is up, so only connect() is timed. The link and the
        // simulator are both destroyed at the end of each round, so no round inherits state from
        // the one before.
        Clock::time_point start = Clock::now();
        bool connected = urg.connect(sim->devicePath().c_str(), BAUD_RATE);
        double took = msSince(start);
        if (!connected) {
            std::printf("connect %s: failed: %s\n", label, urg.what());
            // One failure discards the times already gathered, so callers need to test only for
            // empty and never show a median of fewer runs than they state.
            return {};
        }
        times.push_back(took);
    }
    std::sort(times.begin(), times.end());
    return times;
}

void connectTimes(const char* model, const std::vector<std::string>& extra, const char* label) {
    std::vector<std::string> arguments = {"--model", model};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const std::string name = std::string(model) + label;
    std::vector<double> times = connectTimesMs(arguments, name.c_str());
    if (times.empty()) {
        return;
    }
    // With an even number of runs this is the upper of the two middle values: of 10 sorted times,
    // index 5, the sixth.
    std::printf("connect %s: median %.1f ms, min %.1f ms, max %.1f ms (%d runs)\n", name.c_str(),
                times[times.size() / 2], times.front(), times.back(), CONNECTS_PER_MODEL);
}

// captures and failures count calls; scansSent and largestGapScans come from the sensor's time
// stamps. processorShare is a fraction of one core, so 0.05 is printed as 5 %.
struct CaptureFigures {
    int captures = 0;
    int failures = 0;
    long scansSent = 0;
    long largestGapScans = 0;
    bool repeated = false;
    double processorShare = 0;
};

// Captures for `duration`, busy for `frameWork` after each capture as a
// drawing caller would be.
CaptureFigures captureFor(qrk::UrgCtrl& urg, std::chrono::milliseconds duration,
                          std::chrono::milliseconds frameWork, long periodMs) {
    CaptureFigures figures;
    std::vector<long> ranges;
    // -1 stands for no capture yet, because 0 is a valid time stamp.
    long firstMs = -1;
    long lastMs = -1;
    Clock::time_point start = Clock::now();
    double cpuStart = processorMs();
    // The time is checked only between calls, so a capture that blocks can carry the measurement
    // past `duration`.
    while (Clock::now() - start < duration) {
        long timestampMs = 0;
        if (urg.capture(ranges, &timestampMs) < 0) {
            // A failure leaves lastMs alone, so the next gap spans the failed calls, from the last
            // good scan to the next one.
            ++figures.failures;
            continue;
        }
        ++figures.captures;
        if (lastMs >= 0) {
            // A time stamp equal to the last or earlier counts as a repeat, and one is enough to
            // set the flag for the whole measurement.
            figures.repeated |= timestampMs <= lastMs;
            // 1 means no scan was missed: at a period of 25 ms, stamps of 100 and 175 give 3, so
            // two scans in between were not delivered.
            figures.largestGapScans =
                std::max(figures.largestGapScans, (timestampMs - lastMs) / periodMs);
        }
        firstMs = firstMs < 0 ? timestampMs : firstMs;
        lastMs = timestampMs;
        if (frameWork.count() > 0) {
            std::this_thread::sleep_for(frameWork);
        }
    }
    // The 1 adds the scan at the start of the span: stamps from 1000 to 1100 ms at 25 ms are 5
    // scans. Without any capture both stamps are still -1 and the result is 1, so callers do not
    // divide by zero.
    figures.scansSent = (lastMs - firstMs) / periodMs + 1;
    // The elapsed time includes the sleeps for `frameWork`, so a busy caller lowers the share.
    figures.processorShare = (processorMs() - cpuStart) / msSince(start);
    return figures;
}

void capturesPerScan(std::chrono::milliseconds frameWork) {
    auto sim = startSim({"--model", "C270"});
    qrk::UrgCtrl urg;
    if (!urg.connect(sim->devicePath().c_str(), BAUD_RATE)) {
        std::printf("C270: %s\n", urg.what());
        return;
    }
    CaptureFigures f = captureFor(urg, 10s, frameWork, 25);
    std::printf(
        "C270 10 s, caller busy %ld ms a frame: %d captures, %ld scans sent, %.3f captures per "
        "scan, largest gap %ld scans, repeats %s, failures %d, processor %.1f %%\n",
        static_cast<long>(frameWork.count()), f.captures, f.scansSent,
        static_cast<double>(f.captures) / f.scansSent, f.largestGapScans,
        f.repeated ? "yes" : "none", f.failures, 100 * f.processorShare);
}

// One row of the link table: the transport and the rate the sensor is found
// at, the median connect time, and the scans a caller that takes them as fast
// as they come gets per second over 10 s.
void linkRow(const char* label, const std::vector<std::string>& arguments, long periodMs) {
    std::vector<double> times = connectTimesMs(arguments, label);
    if (times.empty()) {
        return;
    }
    // The connect times came from simulators that are gone by now; the scan rate is measured on
    // another one.
    auto sim = startSim(arguments);
    qrk::UrgCtrl urg;
    if (!urg.connect(sim->devicePath().c_str(), BAUD_RATE)) {
        std::printf("link %s: %s\n", label, urg.what());
        return;
    }
    constexpr auto DURATION = 10s;
    CaptureFigures f = captureFor(urg, DURATION, 0ms, periodMs);
    std::printf("link | %s | connect median %.0f ms (%.0f..%.0f) | %.1f scans/s | failures %d\n",
                label, times[times.size() / 2], times.front(), times.back(),
                f.captures / std::chrono::duration<double>(DURATION).count(), f.failures);
}

// For faults that spoil some scans while the link stays up: shows what part of the scans still
// reaches the caller. At the A240's 100 ms period, 5 s are about 50 scans.
void damageFault(const char* fault) {
    auto sim = startSim({"--model", "A240", "--seed", "5", "--fault", fault});
    qrk::UrgCtrl urg;
    if (!urg.connect(sim->devicePath().c_str(), BAUD_RATE)) {
        std::printf("fault %s: connect failed: %s\n", fault, urg.what());
        return;
    }
    CaptureFigures f = captureFor(urg, 5s, 0ms, 100);
    std::printf(
        "fault %s (A240, 5 s): %d of %ld scans delivered (%.0f %%), largest gap %ld scans, "
        "failures %d\n",
        fault, f.captures, f.scansSent, 100.0 * f.captures / f.scansSent, f.largestGapScans,
        f.failures);
}

// For faults after which no more scans come: captures until the first failure, then looks at how
// long that failure took to show, what it left open and what calling again costs.
void endingFault(const char* fault) {
    auto sim = startSim({"--model", "C270", "--fault", fault});
    qrk::UrgCtrl urg;
    if (!urg.connect(sim->devicePath().c_str(), BAUD_RATE)) {
        std::printf("fault %s: connect failed: %s\n", fault, urg.what());
        return;
    }
    std::vector<long> ranges;
    int scans = 0;
    // Set again after every good capture, so that after the loop it holds the start of the call
    // that failed, and the scans before it are not timed.
    Clock::time_point callStart = Clock::now();
    while (urg.capture(ranges, nullptr) > 0) {
        ++scans;
        callStart = Clock::now();
    }
    double failedAfter = msSince(callStart);
    // Counted before the retries, so it shows what the failure itself left open.
    const int held = qrk::test::descriptorsOn(sim->devicePath());
    constexpr int RETRIES = 20;
    Clock::time_point retryStart = Clock::now();
    double cpuStart = processorMs();
    // The results are ignored, since only the cost matters here. Time per call and processor share
    // together tell a retry that waits from one that keeps the processor busy.
    for (int i = 0; i < RETRIES; ++i) {
        urg.capture(ranges, nullptr);
    }
    double retryMs = msSince(retryStart);
    std::printf(
        "fault %s (C270): %d scans, then a failure after %.0f ms: \"%s\"; port descriptors "
        "still open: %d; %d retries at once: %.1f ms each, processor %.2f %%\n",
        fault, scans, failedAfter, urg.what(), held, RETRIES, retryMs / RETRIES,
        100 * (processorMs() - cpuStart) / retryMs);
}

void startUpFault(const char* fault) {
    auto sim = startSim({"--model", "A240", "--fault", fault});
    qrk::UrgCtrl urg;
    Clock::time_point start = Clock::now();
    bool connected = urg.connect(sim->devicePath().c_str(), BAUD_RATE);
    double took = msSince(start);
    std::vector<long> ranges;
    // After a failed connect no capture is tried, so what() below still speaks of the connect; -1
    // then stands in for the number of readings.
    int count = connected ? urg.capture(ranges, nullptr) : -1;
    std::printf("fault %s (A240): connect %s in %.1f ms, first capture %d readings\n", fault,
                connected ? "succeeded" : urg.what(), took, count);
}

}  // namespace

int main() {
    // The last argument is the model's scan period in ms, 100 for the A240 and 25 for the C270.
    // captureFor divides time stamps by it, so it has to match the model named in the arguments.
    linkRow("USB A240", {"--model", "A240"}, 100);
    linkRow("USB C270", {"--model", "C270"}, 25);
    linkRow("TCP A240", {"--tcp", "0", "--model", "A240"}, 100);
    linkRow("TCP C270", {"--tcp", "0", "--model", "C270"}, 25);
    linkRow("RS-232 A240 at 115200", {"--model", "A240", "--bit-rate", "115200"}, 100);
    linkRow("RS-232 A240 found at 19200, switched to 115200",
            {"--model", "A240", "--bit-rate", "19200"}, 100);
    linkRow("RS-232 A240 at 19200 (no SS)",
            {"--model", "A240", "--bit-rate", "19200", "--fault", "no-ss"}, 100);
    linkRow("RS-232 C270 found at 38400 (no SS)",
            {"--model", "C270", "--bit-rate", "38400", "--fault", "no-ss"}, 25);
    linkRow("RS-232 C270 found at 57600, switched to 115200",
            {"--model", "C270", "--bit-rate", "57600"}, 25);
    connectTimes("A240", {}, "");
    connectTimes("C270", {}, "");
    capturesPerScan(0ms);
    // 30 ms is longer than the C270's period, so this caller cannot take every scan: at most about
    // 333 captures fit into 10 s, in which 400 periods pass.
    capturesPerScan(30ms);
    for (const char* fault : {"bad-sum=0.1", "bad-sum=0.3", "garbage=0.3", "cut-short=0.3"}) {
        damageFault(fault);
    }
    for (const char* fault : {"silent-after=20", "unplug-after=20"}) {
        endingFault(fault);
    }
    for (const char* fault : {"scip1", "stream-on-open"}) {
        startUpFault(fault);
    }
    return 0;
}
