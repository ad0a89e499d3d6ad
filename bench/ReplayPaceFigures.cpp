// SPDX-License-Identifier: Apache-2.0
// How closely urg-sim --replay keeps a recording's pace: a C270 session of
// uneven intervals (the tests' synthesized recording) played over a
// pseudo-terminal and over TCP at several speeds, a client reading each scan
// as it comes. For each run it prints the error of each arrival interval
// against the recorded one divided by the speed, and of each arrival against
// its place in the recording (which shows a drift), as p50, p99 and max.
//
// Then the start of a long recording: how long urg-sim takes to read it
// before it serves, and its resident memory then.
//
//   build/bench/replay_pace_figures [--scans N] [--long-scans M]
//   (defaults 800, 20 s at speed 1, and 24000, ten minutes)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PtyClient.h"
#include "ScratchFolder.h"
#include "SimProcess.h"
#include "TcpClient.h"
#include "TestRecordings.h"

namespace {

using namespace qrk::test;
using Micros = std::chrono::duration<double, std::micro>;

constexpr int DEFAULT_SCANS = 800;
constexpr int DEFAULT_LONG_SCANS = 24000;
constexpr double BYTES_PER_MIB = 1024.0 * 1024.0;
constexpr double SPEEDS[] = {1, 4};

struct Spread {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto at = [&values](double share) {
        const auto rank = static_cast<std::size_t>(std::ceil(share * values.size())) - 1;
        return values[std::min(rank, values.size() - 1)];
    };
    return values.empty() ? Spread{} : Spread{at(0.5), at(0.99), values.back()};
}

// One run; false when it could not be made.
bool run(const std::string& path, const RecordingContent& recording, bool tcp, double speed) {
    std::vector<std::string> arguments{"--replay", path, "--speed", std::to_string(speed)};
    if (tcp) {
        arguments.insert(arguments.end(), {"--tcp", "0"});
    }
    std::unique_ptr<SimProcess> sim = SimProcess::start(arguments);
    if (!sim) {
        std::fprintf(stderr, "replay_pace_figures: %s\n", lastStartError().c_str());
        return false;
    }
    std::unique_ptr<ByteClient> client;
    if (tcp) {
        client = TcpClient::connect(sim->devicePath());
    } else {
        client = PtyClient::open(sim->devicePath());
    }
    if (!client || !client->request(recording.streamCommand + "\n")) {
        std::fprintf(stderr, "replay_pace_figures: no client, or no acknowledgement\n");
        return false;
    }
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    while (arrivals.size() < recording.scans.size()) {
        std::optional<std::string> reply = client->readReply(2s);
        if (!reply) {
            break;
        }
        arrivals.push_back(std::chrono::steady_clock::now());
        if (*reply != recording.scans[arrivals.size() - 1].reply) {
            std::fprintf(stderr, "replay_pace_figures: scan %zu differs from the recorded one\n",
                         arrivals.size() - 1);
            return false;
        }
    }
    if (arrivals.size() != recording.scans.size()) {
        std::fprintf(stderr, "replay_pace_figures: %zu of %zu scans came\n", arrivals.size(),
                     recording.scans.size());
        return false;
    }
    std::vector<double> intervalErrors;
    std::vector<double> placeErrors;
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        const double recordedUs =
            Micros(recording.scans[i].arrival - recording.scans[i - 1].arrival).count() / speed;
        const double arrivedUs = Micros(arrivals[i] - arrivals[i - 1]).count();
        intervalErrors.push_back(std::abs(arrivedUs - recordedUs));
        const double recordedPlaceUs =
            Micros(recording.scans[i].arrival - recording.scans[0].arrival).count() / speed;
        const double placeUs = Micros(arrivals[i] - arrivals[0]).count();
        placeErrors.push_back(std::abs(placeUs - recordedPlaceUs));
    }
    const Spread interval = spreadOf(intervalErrors);
    const Spread place = spreadOf(placeErrors);
    std::printf(
        "%s speed %g, %zu scans: interval error p50 %.0f us, p99 %.0f us, max %.0f us; "
        "place error p50 %.0f us, p99 %.0f us, max %.0f us\n",
        tcp ? "tcp" : "pty", speed, arrivals.size(), interval.p50, interval.p99, interval.max,
        place.p50, place.p99, place.max);
    return true;
}

// VmRSS of process `pid` in kB; 0 when it cannot be read.
long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

bool measureStart(const std::string& folder, int scans) {
    const std::string path = folder + "/long.mcap";
    if (std::string error = writeRecording(path, synthesizedRecording("C270", scans));
        !error.empty()) {
        std::fprintf(stderr, "replay_pace_figures: %s\n", error.c_str());
        return false;
    }
    const auto begin = std::chrono::steady_clock::now();
    std::unique_ptr<SimProcess> sim = SimProcess::start({"--replay", path}, 60s);
    if (!sim) {
        std::fprintf(stderr, "replay_pace_figures: %s\n", lastStartError().c_str());
        return false;
    }
    const double startS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("start: %d scans, a %.1f MiB file, serving after %.2f s, resident %.1f MiB\n",
                scans, static_cast<double>(std::filesystem::file_size(path)) / BYTES_PER_MIB,
                startS, static_cast<double>(residentKb(sim->pid())) / 1024.0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int scans = DEFAULT_SCANS;
    int longScans = DEFAULT_LONG_SCANS;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--scans") {
            scans = std::atoi(argv[i + 1]);
        } else if (std::string(argv[i]) == "--long-scans") {
            longScans = std::atoi(argv[i + 1]);
        }
    }
    if (argc % 2 == 0 || scans <= 1 || longScans <= 1) {
        std::fprintf(stderr, "usage: replay_pace_figures [--scans N] [--long-scans M]\n");
        return 2;
    }
    ScratchFolder folder{"replay-pace"};
    const std::string path = folder.path() + "/session.mcap";
    const RecordingContent recording = synthesizedRecording("C270", scans);
    if (std::string error = writeRecording(path, recording); !error.empty()) {
        std::fprintf(stderr, "replay_pace_figures: %s\n", error.c_str());
        return 1;
    }
    for (bool tcp : {false, true}) {
        for (double speed : SPEEDS) {
            if (!run(path, recording, tcp, speed)) {
                return 1;
            }
        }
    }
    return measureStart(folder.path(), longScans) ? 0 : 1;
}
