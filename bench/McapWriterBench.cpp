// SPDX-License-Identifier: Apache-2.0
// The recorder's writing cost per scan: a C270-class scan (1081 steps, 40
// scans a second, readings with a sensor's noise of a few millimetres) as
// its raw reply and as a LaserScan, both written to an MCAP file, its chunks
// stored uncompressed, with lz4 or with zstd (the argument: 0, 1, 2), with
// the default durability policy (a chunk handed to the system
// every 250 ms, fdatasync every second, both by a clock that moves one scan
// period per scan). Processor time is the process's user and system time, so
// the writes and syncs count; the budget is 2 % of a core at 40 scans a second.
// The hour run writes 144,000 scans (about 1.1 GB, removed after) and shows
// that resident memory does not grow with the file.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LaserScanMessage.h"
#include "LaserScanSchema.h"
#include "McapWriter.h"
#include "ScipCodec.h"

namespace {

using namespace qrk;

constexpr int STEPS = 1081;
constexpr int SCANS_PER_SECOND = 40;
constexpr std::chrono::milliseconds SCAN_PERIOD{25};
constexpr int SCANS_PER_HOUR = SCANS_PER_SECOND * 3600;
constexpr double PERCENT = 100.0;
// Distinct scans written in turn: noise that a compressor cannot learn away
// from one scan to the next.
constexpr int NOISY_SCANS = 64;
constexpr long NOISE_MM = 12;

const mcap::ChunkCompression COMPRESSIONS[] = {
    mcap::ChunkCompression::None, mcap::ChunkCompression::Lz4, mcap::ChunkCompression::Zstd};

struct Recording {
    std::string folder;
    std::unique_ptr<McapWriter> writer;
    std::uint16_t rawChannel = 0;
    std::uint16_t scanChannel = 0;
    LaserScanGeometry geometry;
    std::vector<std::vector<long>> rangesMm;
    std::vector<std::string> replies;
    int next = 0;
    std::vector<std::uint8_t> cdr;
    std::chrono::steady_clock::time_point now{};
    WallTimeNs arrival{std::chrono::seconds(1'704'067'200)};

    explicit Recording(mcap::ChunkCompression compression = mcap::ChunkCompression::None) {
        std::string pattern = std::filesystem::temp_directory_path() / "mcap-bench-XXXXXX";
        folder = mkdtemp(pattern.data()) ? pattern : "";
        McapWriterOptions options;
        options.compression = compression;
        auto made = McapWriter::create(folder + "/bench.mcap", options);
        if (made.ok()) {
            writer = std::move(*made);
            rawChannel = *writer->addChannel("/urg/scip", "scip2", 0);
            auto schema = writer->addSchema(LASER_SCAN_SCHEMA_NAME, ROS2MSG_SCHEMA_ENCODING,
                                            laserScanSchemaText());
            scanChannel = *writer->addChannel("/scan", CDR_MESSAGE_ENCODING, *schema);
        }
        geometry = {1440, 540, 0, 1, SCAN_PERIOD, SCAN_PERIOD, 23, 30000};
        std::uint32_t noise = 12345;
        for (int scan = 0; scan < NOISY_SCANS; ++scan) {
            std::vector<long> ranges;
            for (int step = 0; step < STEPS; ++step) {
                noise = noise * 1664525u + 1013904223u;
                const long jitter = static_cast<long>(noise >> 16) % (2 * NOISE_MM + 1) - NOISE_MM;
                ranges.push_back(500 + (step * 37) % 29000 + jitter);
            }
            replies.push_back(
                "MD0000108001000\n99b\n" +
                scip::withChecksum(scip::encodeValue(123456 + 25 * scan, scip::TIMESTAMP_CHARS)) +
                "\n" + scip::encodeDataLines(ranges, 3) + "\n");
            rangesMm.push_back(std::move(ranges));
        }
    }
    ~Recording() {
        writer.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    bool writeScan() {
        arrival += SCAN_PERIOD;
        now += SCAN_PERIOD;
        WallTimeNs taken = arrival - std::chrono::milliseconds(2);
        next = (next + 1) % NOISY_SCANS;
        return encodeLaserScan(geometry, taken, rangesMm[next], cdr).ok() &&
               writer->writeMessage(rawChannel, arrival, taken, replies[next]).ok() &&
               writer->writeMessage(scanChannel, arrival, taken, cdr).ok() &&
               writer->keepDurable(now).ok();
    }
};

double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long residentKib() {
    std::ifstream statm("/proc/self/statm");
    long sizePages = 0;
    long residentPages = 0;
    statm >> sizePages >> residentPages;
    return residentPages * (sysconf(_SC_PAGESIZE) / 1024);
}

void recordScans(benchmark::State& state) {
    const mcap::ChunkCompression compression = COMPRESSIONS[state.range(0)];
    state.SetLabel(mcap::chunkCompressionOption(compression));
    Recording recording(compression);
    if (!recording.writer) {
        state.SkipWithError("cannot create the recording");
        return;
    }
    double cpuBefore = processSeconds();
    for (auto _ : state) {
        if (!recording.writeScan()) {
            state.SkipWithError("write failed");
            break;
        }
    }
    double cpuPerScan = (processSeconds() - cpuBefore) / static_cast<double>(state.iterations());
    state.counters["cpu_us_per_scan"] = cpuPerScan * 1e6;
    state.counters["core_pct_at_40Hz"] = cpuPerScan * SCANS_PER_SECOND * PERCENT;
    state.counters["file_bytes_per_scan"] =
        static_cast<double>(recording.writer->progress().bytesFlushed) /
        static_cast<double>(state.iterations());
    state.counters["file_MB_per_minute"] =
        state.counters["file_bytes_per_scan"] * SCANS_PER_SECOND * 60 / 1e6;
}
// A minute of scans: 60 syncs.
BENCHMARK(recordScans)
    ->DenseRange(0, 2)
    ->Iterations(SCANS_PER_SECOND * 60)
    ->Unit(benchmark::kMicrosecond);

void recordAnHour(benchmark::State& state) {
    for (auto _ : state) {
        Recording recording;
        if (!recording.writer) {
            state.SkipWithError("cannot create the recording");
            return;
        }
        double cpuBefore = processSeconds();
        long afterTenMinutes = 0;
        long atHalfTime = 0;
        for (int scan = 0; scan < SCANS_PER_HOUR; ++scan) {
            if (!recording.writeScan()) {
                state.SkipWithError("write failed");
                return;
            }
            if (scan == SCANS_PER_HOUR / 6) {
                afterTenMinutes = residentKib();
            }
            if (scan == SCANS_PER_HOUR / 2) {
                atHalfTime = residentKib();
            }
        }
        long atTheHour = residentKib();
        bool closed = recording.writer->close().ok();
        state.counters["cpu_us_per_scan"] = (processSeconds() - cpuBefore) / SCANS_PER_HOUR * 1e6;
        state.counters["rss_kib_at_10_min"] = static_cast<double>(afterTenMinutes);
        state.counters["rss_kib_at_30_min"] = static_cast<double>(atHalfTime);
        state.counters["rss_kib_at_60_min"] = static_cast<double>(atTheHour);
        state.counters["closed_ok"] = closed ? 1 : 0;
        state.counters["file_mib"] =
            static_cast<double>(recording.writer->progress().bytesSynced) / (1024.0 * 1024.0);
    }
}
BENCHMARK(recordAnHour)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
