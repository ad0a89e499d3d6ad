// Cost of turning one full scan reply into ranges: the work the library does
// per scan on the viewer's thread.
#include "ReplyFramer.h"
#include "ScipCodec.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace scip = qrk::scip;

namespace {

// A 30 m class sensor's full field: 1081 steps, 40 scans per second.
constexpr int WIDE_SENSOR_STEPS = 1081;

std::string fullScanReply() {
    std::vector<long> rangesMm;
    for (int step = 0; step < WIDE_SENSOR_STEPS; ++step) {
        rangesMm.push_back(500 + (step * 37) % 29000);
    }
    return "MD0000108001000\n99b\n" +
           scip::withChecksum(scip::encodeValue(123456, scip::TIMESTAMP_CHARS)) + "\n" +
           scip::encodeDataLines(rangesMm, 3) + "\n";
}

void parseAndDecodeFullScan(benchmark::State& state) {
    const std::string reply = fullScanReply();
    for (auto _ : state) {
        scip::ParsedReply parsed = scip::parseReply(reply);
        auto scan = scip::decodeScanBody(parsed->body, 3);
        benchmark::DoNotOptimize(scan);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(reply.size()));
}
BENCHMARK(parseAndDecodeFullScan);

void frameFullScanFromChunks(benchmark::State& state) {
    const std::string reply = fullScanReply();
    constexpr std::size_t USB_PACKET_BYTES = 64;
    for (auto _ : state) {
        scip::ReplyFramer framer;
        for (std::size_t at = 0; at < reply.size(); at += USB_PACKET_BYTES) {
            framer.append(std::string_view(reply).substr(at, USB_PACKET_BYTES));
        }
        benchmark::DoNotOptimize(framer.nextBlock());
    }
}
BENCHMARK(frameFullScanFromChunks);

}  // namespace
