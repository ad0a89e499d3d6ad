// SPDX-License-Identifier: Apache-2.0
// The host time the library gives each scan, against the truth urg-sim logs:
// for each sensor clock (drift), departure jitter, sensor class and link, a
// run of qrk::Sensor reading every scan of urg-sim with --truth-log, then the
// error of measuredAt against the instant the simulator took the stamp, after
// 5 s and after 60 s, the time it took to stay within 1 ms, and plain arrival
// stamping beside it. With --soak, 10 minutes at 40 scans a second with a
// caller that keeps up (no scan may be lost), then a caller that sleeps
// (the lost count must be what the sleep cost). Prints a table; asserts
// nothing.

#include <urg/Sensor.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ScratchFolder.h"
#include "SimProcess.h"

namespace {

using namespace std::chrono_literals;
using qrk::test::SimProcess;

// 8N1: ten bits cross the line for each byte.
constexpr double LINE_BITS_PER_BYTE = 10;

struct Condition {
    double driftPpm;
    double jitterMs;
    const char* model;  // A240: 10 scans a second, C270: 40
    const char* link;   // pty, tcp, 115200
};

struct Sample {
    double atS;      // since the first scan, on the truth's clock
    double errorMs;  // measuredAt minus the truth
    double plainMs;  // plain arrival stamping minus the truth
    double boundMs;  // measuredAtError
};

struct Figures {
    std::vector<Sample> samples;
    std::size_t scans = 0;
    std::size_t unmatched = 0;
    std::string failure;
};

// The truth log's lines: stamp as sent (24 bits) -> system ns.
std::map<long, long long> readTruth(const std::string& path) {
    std::map<long, long long> truth;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        long stamp = 0;
        long long ns = 0;
        if (fields >> stamp >> ns) {
            truth[stamp] = ns;
        }
    }
    return truth;
}

long long nsOf(std::chrono::system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

Figures run(const Condition& c, std::chrono::seconds length) {
    Figures figures;
    qrk::test::ScratchFolder folder;
    const std::string truthPath = folder.path() + "/truth.log";
    std::vector<std::string> arguments = {"--model",       c.model,
                                          "--truth-log",   truthPath,
                                          "--clock-drift", std::to_string(c.driftPpm),
                                          "--send-jitter", std::to_string(c.jitterMs),
                                          "--seed",        "7"};
    long lineRateBps = 0;
    if (std::string(c.link) == "tcp") {
        arguments.insert(arguments.end(), {"--tcp", "0"});
    } else if (std::string(c.link) != "pty") {
        lineRateBps = std::stol(c.link);
        arguments.insert(arguments.end(), {"--bit-rate", c.link});
    }
    auto sim = SimProcess::start(arguments);
    if (!sim) {
        figures.failure = "urg-sim: " + qrk::test::lastStartError();
        return figures;
    }
    qrk::Sensor sensor;
    if (!sensor.open(sim->devicePath(), lineRateBps > 0 ? lineRateBps : 115200) ||
        !sensor.start()) {
        figures.failure = sensor.what();
        return figures;
    }
    const auto period = sensor.geometry().scanPeriod();
    struct Seen {
        long stamp;
        long long measuredNs;
        long long plainNs;
        long long boundNs;
    };
    std::vector<Seen> seen;
    qrk::Scan scan;
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end && sensor.next(scan)) {
        const double transferNs = lineRateBps > 0 ? static_cast<double>(scan.reply.size()) *
                                                        LINE_BITS_PER_BYTE * 1e9 / lineRateBps
                                                  : 0;
        const long long plainNs =
            nsOf(scan.arrivalSystem) - static_cast<long long>(transferNs) -
            std::chrono::duration_cast<std::chrono::nanoseconds>(period).count();
        seen.push_back({static_cast<long>(scan.sensorTime.time_since_epoch().count() % (1L << 24)),
                        nsOf(scan.measuredAt), plainNs, scan.measuredAtError.count()});
    }
    (void)sensor.close();
    sim->stop();
    const std::map<long, long long> truth = readTruth(truthPath);
    figures.scans = seen.size();
    long long firstNs = 0;
    for (const Seen& s : seen) {
        auto found = truth.find(s.stamp);
        if (found == truth.end()) {
            ++figures.unmatched;
            continue;
        }
        firstNs = firstNs == 0 ? found->second : firstNs;
        figures.samples.push_back({(found->second - firstNs) / 1e9,
                                   (s.measuredNs - found->second) / 1e6,
                                   (s.plainNs - found->second) / 1e6, s.boundNs / 1e6});
    }
    return figures;
}

// p-quantile of the absolute errors `pick` takes from the samples after `fromS`.
double quantile(const std::vector<Sample>& samples, double fromS, double q,
                double (*pick)(const Sample&)) {
    std::vector<double> values;
    for (const Sample& s : samples) {
        if (s.atS >= fromS) {
            values.push_back(std::fabs(pick(s)));
        }
    }
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()));
    return values[at];
}

double errorOf(const Sample& s) {
    return s.errorMs;
}
double plainOf(const Sample& s) {
    return s.plainMs;
}

// From when on every later scan is within 1 ms; NAN when never.
double convergedAtS(const std::vector<Sample>& samples) {
    double at = 0;
    for (const Sample& s : samples) {
        if (std::fabs(s.errorMs) > 1.0) {
            at = NAN;
        } else if (std::isnan(at)) {
            at = s.atS;
        }
    }
    return at;
}

double withinBoundShare(const std::vector<Sample>& samples) {
    std::size_t within = 0;
    for (const Sample& s : samples) {
        within += std::fabs(s.errorMs) <= s.boundMs ? 1 : 0;
    }
    return samples.empty() ? NAN : 100.0 * within / samples.size();
}

void printRow(const Condition& c, const Figures& f) {
    if (!f.failure.empty()) {
        std::printf("| %+.0f | %g | %s | %s | failed: %s |\n", c.driftPpm, c.jitterMs, c.model,
                    c.link, f.failure.c_str());
        return;
    }
    const double convergedS = convergedAtS(f.samples);
    char converged[32] = "never";
    if (!std::isnan(convergedS)) {
        std::snprintf(converged, sizeof converged, "%.1f", convergedS);
    }
    std::printf(
        "| %+.0f | %g | %s | %s | %.3f / %.3f / %.3f | %.3f / %.3f / %.3f | %s | %.3f | %.3f | "
        "%.2f | %zu (%zu unmatched) |\n",
        c.driftPpm, c.jitterMs, c.model, c.link, quantile(f.samples, 5, 0.5, errorOf),
        quantile(f.samples, 5, 0.99, errorOf), quantile(f.samples, 5, 1.0, errorOf),
        quantile(f.samples, 60, 0.5, errorOf), quantile(f.samples, 60, 0.99, errorOf),
        quantile(f.samples, 60, 1.0, errorOf), converged, quantile(f.samples, 5, 0.99, plainOf),
        quantile(f.samples, 0, 0.0, plainOf), withinBoundShare(f.samples), f.scans, f.unmatched);
}

// Ten minutes at 40 scans a second: no scan may be lost while the caller
// keeps up; then a sleep of 10 s must cost exactly what the queue cannot hold.
void soak(std::chrono::seconds length) {
    auto sim = SimProcess::start({"--model", "C270"});
    qrk::Sensor sensor;
    if (!sim || !sensor.open(sim->devicePath()) || !sensor.start()) {
        std::printf("soak: could not start: %s\n", sim ? sensor.what() : "urg-sim");
        return;
    }
    qrk::Scan scan;
    long lost = 0;
    long scans = 0;
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end && sensor.next(scan)) {
        lost += scan.lostBefore;
        ++scans;
    }
    const qrk::LinkHealth health = sensor.linkHealth();
    std::printf(
        "soak %lld s: %ld scans, %ld lost (link health: %llu scans, %llu lost, %llu "
        "damaged)\n",
        static_cast<long long>(length.count()), scans, lost,
        static_cast<unsigned long long>(health.scans),
        static_cast<unsigned long long>(health.lostScans),
        static_cast<unsigned long long>(health.damagedReplies));
    const qrk::SensorClock::time_point before = scan.sensorTime;
    std::this_thread::sleep_for(10s);
    if (sensor.next(scan)) {
        const long missing = static_cast<long>((scan.sensorTime - before) / 25ms) - 1;
        std::printf(
            "sleep 10 s: %ld scans went by unread; the next scan says %ld lost (the "
            "queue keeps %d)\n",
            missing, scan.lostBefore, 128);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::chrono::seconds length = 65s;
    int parallel = 9;
    bool soakOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--seconds" && i + 1 < argc) {
            length = std::chrono::seconds(std::atoi(argv[++i]));
        } else if (argument == "--parallel" && i + 1 < argc) {
            parallel = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--soak") {
            soakOnly = true;
        } else {
            std::fprintf(stderr,
                         "usage: sensor_clock_vs_sim [--seconds S] [--parallel N] [--soak]\n");
            return 2;
        }
    }
    if (soakOnly) {
        soak(600s);
        return 0;
    }
    std::vector<Condition> conditions;
    for (double drift : {-200.0, 0.0, 200.0}) {
        for (double jitter : {0.0, 2.0, 10.0}) {
            for (const char* model : {"A240", "C270"}) {
                for (const char* link : {"pty", "tcp", "115200"}) {
                    conditions.push_back({drift, jitter, model, link});
                }
            }
        }
    }
    std::printf(
        "| drift ppm | jitter ms | class | link | after 5 s: p50 / p99 / max ms | after 60 "
        "s: p50 / p99 / max ms | within 1 ms from s | plain p99 ms | plain min ms | within "
        "bound %% | scans |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (std::size_t first = 0; first < conditions.size(); first += parallel) {
        std::vector<std::future<Figures>> runs;
        const std::size_t last = std::min(conditions.size(), first + parallel);
        for (std::size_t i = first; i < last; ++i) {
            runs.push_back(std::async(std::launch::async, run, conditions[i], length));
        }
        for (std::size_t i = first; i < last; ++i) {
            printRow(conditions[i], runs[i - first].get());
            std::fflush(stdout);
        }
    }
    return 0;
}
