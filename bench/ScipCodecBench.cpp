// SPDX-License-Identifier: Apache-2.0
// Cost of turning one full scan reply into ranges: the work the library does
// per scan in its reading thread.
#include "ReplyFramer.h"
#include "ScipCodec.h"
#include "StreamBlockDecoder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace scip = qrk::scip;

namespace {

// A 30 m class sensor's full field: 1081 steps, 40 scans per second.
constexpr int WIDE_SENSOR_STEPS = 1081;
constexpr char STREAM_ECHO[] = "MD0000108001000";

std::string fullScanReply() {
    std::vector<long> rangesMm;
    for (int step = 0; step < WIDE_SENSOR_STEPS; ++step) {
        rangesMm.push_back(500 + (step * 37) % 29000);
    }
    return std::string(STREAM_ECHO) + "\n99b\n" +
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

// A running stream's block decoded in place, as the reader does it: into
// room kept from the block before (0), or into a vector with no room, as when
// the scan handed out last took its room along (1).
void decodeStreamBlockInPlace(benchmark::State& state) {
    const std::string reply = fullScanReply();
    const bool roomTaken = state.range(0) == 1;
    scip::ScanData into;
    for (auto _ : state) {
        if (roomTaken) {
            std::vector<long>().swap(into.values);
        }
        scip::StreamBlock block = scip::decodeStreamBlock(reply, STREAM_ECHO, 3, into);
        benchmark::DoNotOptimize(block);
        benchmark::DoNotOptimize(into.values.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(reply.size()));
}
BENCHMARK(decodeStreamBlockInPlace)->ArgName("roomTaken")->Arg(0)->Arg(1);

}  // namespace
