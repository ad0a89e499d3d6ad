// SPDX-License-Identifier: Apache-2.0
// Figures of the urg-info program against urg-sim: how long `urg-info --id`
// takes from start to exit, as a udev rule runs it, on a pseudo-terminal, over
// TCP, for a real unit's recorded VV reply and for a sensor that does not
// answer; and what `urg-info --watch`
// reports over 10 s of the C270 and what processor time it uses meanwhile.
// Run by hand (about a minute); prints one line per figure. Not a test:
// nothing here is asserted.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LoopbackListener.h"
#include "ProcessorTime.h"
#include "SilentPty.h"
#include "SimProcess.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qrk::test::SimProcess;

constexpr int ID_RUNS = 20;
constexpr int SILENT_RUNS = 3;
constexpr auto WATCH_SECONDS = 10s;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::unique_ptr<SimProcess> startSim(const std::vector<std::string>& arguments) {
    auto sim = SimProcess::start(arguments);
    if (!sim) {
        std::fprintf(stderr, "urg-sim did not start: %s\n", qrk::test::lastStartError().c_str());
        std::exit(1);
    }
    return sim;
}

// Wall times in ms of `runs` runs of urg-info --id on `device`, sorted; the
// output of the last, and whether every run exited 0.
struct IdTimes {
    std::vector<double> ms;
    std::string printed;
    bool allSucceeded = true;
};

IdTimes idTimes(const std::string& device, int runs) {
    IdTimes times;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        const qrk::test::ProcessResult result =
            qrk::test::runProcess({URG_INFO_PATH, "--id", device}, 10s);
        times.ms.push_back(msSince(start));
        times.printed = result.stdoutText;
        times.allSucceeded = times.allSucceeded && result.exitStatus == 0;
    }
    std::sort(times.ms.begin(), times.ms.end());
    return times;
}

void printIdTimes(const char* label, const IdTimes& times) {
    std::string printed = times.printed;
    if (!printed.empty() && printed.back() == '\n') {
        printed.pop_back();
    }
    std::printf(
        "urg-info --id, %s: median %.1f ms, min %.1f ms, 90th percentile %.1f ms, max %.1f ms "
        "(%zu runs, %s; printed \"%s\")\n",
        label, times.ms[times.ms.size() / 2], times.ms.front(), times.ms[times.ms.size() * 9 / 10],
        times.ms.back(), times.ms.size(), times.allSucceeded ? "all exit 0" : "some failed",
        printed.c_str());
}

// A peer on 127.0.0.1 that answers VV with the bytes of a real unit's reply
// (tests/data, after the line that says what it shows).
std::unique_ptr<qrk::test::LoopbackListener> recordedUnit() {
    std::ifstream in(RECORDED_VV_REPLY, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    const std::map<std::string, std::string> replies = {{"QT", "QT\n00P\n\n"},
                                                        {"SCIP2.0", "SCIP2.0\n0Ee\n\n"},
                                                        {"VV", text.substr(text.find('\n') + 1)}};
    return qrk::test::LoopbackListener::startScripted(replies, "");
}

void idFigures() {
    for (const char* model : {"A240", "C270"}) {
        auto sim = startSim({"--model", model});
        printIdTimes((std::string(model) + " on a pty").c_str(),
                     idTimes(sim->devicePath(), ID_RUNS));
    }
    auto overTcp = startSim({"--model", "C270", "--tcp", "0"});
    printIdTimes("C270 over TCP", idTimes(overTcp->devicePath(), ID_RUNS));
    auto streaming = startSim({"--model", "C270", "--fault", "stream-on-open"});
    printIdTimes("C270 on a pty, a stream left running (first run only)",
                 idTimes(streaming->devicePath(), 1));
    std::unique_ptr<qrk::test::LoopbackListener> unit = recordedUnit();
    if (unit) {
        printIdTimes("a real unit's VV reply over TCP", idTimes(unit->address(), ID_RUNS));
    }
    qrk::test::SilentPty silent;
    printIdTimes("a pty nobody answers on", idTimes(silent.slavePath(), SILENT_RUNS));
}

void watchFigures() {
    auto sim = startSim({"--model", "C270"});
    qrk::test::SpawnOptions options;
    options.argv = {
        URG_INFO_PATH,    "--watch", "--json", "--duration", std::to_string(WATCH_SECONDS.count()),
        sim->devicePath()};
    qrk::test::ChildProcess watch(options);
    std::optional<std::chrono::microseconds> processor;
    std::string summary;
    while (std::optional<std::string> line = watch.readStdoutLine(5s)) {
        // Read while it still runs: its processor time is gone with it.
        if (std::optional<std::chrono::microseconds> used =
                qrk::test::processorTimeOf(watch.pid())) {
            processor = used;
        }
        summary = *line;
    }
    const std::optional<int> status = watch.waitForExit(5s);
    std::printf(
        "urg-info --watch --json --duration %ld on the C270: exit %d, processor %.2f %% of "
        "a core (to its last line)\nsummary: %s\n",
        static_cast<long>(WATCH_SECONDS.count()), status.value_or(-1),
        processor ? 100.0 * std::chrono::duration<double>(*processor).count() /
                        std::chrono::duration<double>(WATCH_SECONDS).count()
                  : -1.0,
        summary.c_str());
}

}  // namespace

int main() {
    idFigures();
    watchFigures();
    return 0;
}
