// SPDX-License-Identifier: Apache-2.0
// urg-bridge against urg-sim, with the protocol's own client from npm as its
// clients (tests/mcap-reader/bridge-client.mjs; the test suite's set-up
// installs it): the figures of the live view.
//
//   bench/bridge_figures latency [SECONDS]   a C270 (1081 steps, 40 scans/s) over a
//                                            pty, one client: from each scan's last
//                                            byte (its log time) to the client's
//                                            receipt, p50 p99 max
//   bench/bridge_figures cpu [SECONDS]       the bridge's processor time for one
//                                            C270 and 0, 1, 4, 16 clients
//   bench/bridge_figures memory [SECONDS]    a C270F with its raw channel and one
//                                            client that never reads (kept: no idle
//                                            time-out), the bridge's resident memory
//                                            every 10 s
//
// Exit status 0 with the figures printed, 1 when a run failed, 2 for bad usage.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProcessUsage.h"
#include "SimProcess.h"
#include "SoakArguments.h"
#include "UrgBridgeTestSupport.h"

namespace {

using namespace std::chrono_literals;
using qrk::test::BridgeClient;
using qrk::test::json;

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_BAD_USAGE = 2;
constexpr double NS_PER_MS = 1e6;
constexpr double KIB_PER_MIB = 1024;
constexpr std::chrono::seconds MEMORY_SAMPLE_INTERVAL{10};

// Members are destroyed in reverse order, so the bridge goes before the simulator whose device it
// was started on. Keep `sim` declared first.
struct Run {
    std::unique_ptr<qrk::test::SimProcess> sim;
    std::optional<qrk::test::BridgeProcess> bridge;
};

// Starts the simulator first, because the bridge's first argument is the device path the simulator
// gives. On failure the reason goes to stderr and nothing is returned, so the callers only need to
// pass on EXIT_FAILED.
std::optional<Run> startRun(const std::string& model, const std::vector<std::string>& options) {
    Run run;
    run.sim = qrk::test::SimProcess::start({"--model", model});
    if (!run.sim) {
        std::fprintf(stderr, "urg-sim: %s\n", qrk::test::lastStartError().c_str());
        return std::nullopt;
    }
    // The name given here is the first part of the "/bench/scan" topic that latency and cpu look
    // for; change them together.
    std::vector<std::string> arguments = {run.sim->devicePath(), "--name", "bench"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::string error;
    run.bridge = qrk::test::startBridge(arguments, error);
    if (!run.bridge) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return std::nullopt;
    }
    return run;
}

// Takes its values by copy, so the sort leaves the caller's order alone. The index is cut down to
// a whole number: for 800 values and a share of 0.99 it is 0.99 * 799 = 791.01, so values[791]. It
// must not be called with no values, since size() - 1 would wrap.
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}

int latency(std::chrono::seconds duration) {
    auto run = startRun("C270", {});
    if (!run) {
        return EXIT_FAILED;
    }
    BridgeClient client(run->bridge->url, {"--subscribe", "/bench/scan", "--quiet-messages",
                                           "--seconds", std::to_string(duration.count())});
    // The wait is ten seconds longer than the run the client was told to make, which leaves room
    // for its start and its end.
    client.finish(duration + 10s);
    std::vector<double> latenciesMs;
    for (const json& message : client.messagesOn("/bench/scan")) {
        // The times come as decimal strings of nanoseconds. A double holds values of up to about
        // 2.3e18 to 256 ns or better, which is finer than the 0.001 ms printed.
        const double logNs = std::stod(message["logTime"].get<std::string>());
        const double receivedNs = std::stod(message["receivedNs"].get<std::string>());
        latenciesMs.push_back((receivedNs - logNs) / NS_PER_MS);
    }
    // This also keeps an empty vector away from percentile and from the dereferenced max_element
    // below.
    if (latenciesMs.size() < 10) {
        std::fprintf(stderr, "too few scans came: %zu\n", latenciesMs.size());
        return EXIT_FAILED;
    }
    std::printf(
        "last byte to client, C270 40 scans/s 1081 steps, pty, loopback, %zu scans:\n"
        "  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n",
        latenciesMs.size(), percentile(latenciesMs, 0.5), percentile(latenciesMs, 0.99),
        *std::max_element(latenciesMs.begin(), latenciesMs.end()));
    return 0;
}

int cpu(std::chrono::seconds duration) {
    std::printf("bridge processor time, one C270 (40 scans/s), %lld s a run:\n",
                static_cast<long long>(duration.count()));
    // Every client count gets a simulator and a bridge of its own, so no run inherits threads,
    // queues or clients from the one before.
    for (int clients : {0, 1, 4, 16}) {
        auto run = startRun("C270", {});
        if (!run) {
            return EXIT_FAILED;
        }
        std::vector<std::unique_ptr<BridgeClient>> connected;
        for (int i = 0; i < clients; ++i) {
            // The four extra seconds cover the two of settling below and leave about two for
            // connecting the remaining clients and taking the samples. A longer settling time
            // needs a larger margin here, or clients leave while the bridge is still being
            // measured.
            connected.push_back(std::make_unique<BridgeClient>(
                run->bridge->url, std::vector<std::string>{"--count-only", "--seconds",
                                                           std::to_string(duration.count() + 4)}));
            connected.back()->waitForEvent("open", 10s);
        }
        const pid_t pid = run->bridge->child->pid();
        std::this_thread::sleep_for(2s);  // past the start
        // Only the difference between the two samples is used, so what the bridge spent on
        // starting and on accepting its clients does not count.
        const auto before = qrk::bench::threadsUsageOf(pid);
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(duration);
        const auto after = qrk::bench::threadsUsageOf(pid);
        // The time that really passed is measured, since sleep_for may overrun. With 0.5 s busy in
        // 20 s the line below shows 2.50 %.
        const double wallS =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        if (!before || !after) {
            return EXIT_FAILED;
        }
        const double busyS =
            std::chrono::duration<double>(after->runTime - before->runTime).count();
        std::size_t received = 0;
        for (auto& client : connected) {
            // A client gives its counts when it ends, so the sum covers more than the measured
            // window. One that sends no "done" in time adds nothing, and a topic missing from the
            // counts adds zero.
            if (auto done = client->waitForEvent("done", 10s)) {
                received += (*done)["counts"].value("/bench/scan", std::size_t{0});
            }
        }
        std::printf(
            "  %2d clients: %5.2f %% of a core  (%ld context switches, %zu scans taken by the "
            "clients)\n",
            clients, 100.0 * busyS / wallS, after->contextSwitches - before->contextSwitches,
            received);
        run->bridge->child->terminate();
    }
    return 0;
}

int memory(std::chrono::seconds duration) {
    // The stalled client has to stay connected for the whole measurement, so a duration near or
    // above this hour would outlast the setting.
    auto run = startRun("C270F", {"--raw", "--idle-timeout", "3600"});
    if (!run) {
        return EXIT_FAILED;
    }
    BridgeClient stalled(run->bridge->url, {"--no-decode", "--stall", "1000-"});
    // Sampling starts after the client's report that it has stalled, so the first figure already
    // belongs to the stalled state.
    stalled.waitForEvent("stalled", 10s);
    const pid_t pid = run->bridge->child->pid();
    std::printf(
        "bridge resident memory, a C270F with its raw channel (about 0.6 MB/s), one "
        "client that never reads, queue 8 MiB / 1024 messages:\n");
    const auto from = std::chrono::steady_clock::now();
    // Each sample is due at a fixed distance from the start, so the time spent on reading and
    // printing does not add up. Both ends count: 20 s gives samples at 0, 10 and 20 s, and 25 s
    // gives the same three.
    for (auto at = 0s; at <= duration; at += MEMORY_SAMPLE_INTERVAL) {
        std::this_thread::sleep_until(from + at);
        const auto resident = qrk::bench::residentKib(pid);
        if (!resident) {
            std::fprintf(stderr, "the bridge has gone\n");
            return EXIT_FAILED;
        }
        std::printf("  %4lld s  %6.1f MiB\n", static_cast<long long>(at.count()),
                    static_cast<double>(*resident) / KIB_PER_MIB);
        // Without the flush, output into a pipe or a file would sit in the buffer and show up late
        // in a long run.
        std::fflush(stdout);
    }
    // The peak can lie between two samples, so it is asked for separately, and before terminate,
    // while the process still exists. It prints as 0.0 when it cannot be read.
    const auto peak = qrk::bench::peakResidentKib(pid);
    std::printf("  peak %.1f MiB\n", static_cast<double>(peak.value_or(0)) / KIB_PER_MIB);
    run->bridge->child->terminate();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Used when no SECONDS argument is given, whichever figure is asked for.
    std::chrono::seconds duration{20};
    if (argc < 2 || argc > 3 || (argc == 3 && !qrk::bench::parseSeconds(argv[2], duration))) {
        std::fprintf(stderr, "usage: %s latency|cpu|memory [SECONDS]\n", argv[0]);
        return EXIT_BAD_USAGE;
    }
    const std::string what = argv[1];
    if (what == "latency") {
        return latency(duration);
    }
    if (what == "cpu") {
        return cpu(duration);
    }
    if (what == "memory") {
        return memory(duration);
    }
    std::fprintf(stderr, "usage: %s latency|cpu|memory [SECONDS]\n", argv[0]);
    return EXIT_BAD_USAGE;
}
