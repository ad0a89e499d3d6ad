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

// A 1081-step stream block of each kind decoded in place, as the reader does
// it: distances (MD), with intensity (ME), three echoes with intensity on
// every step (NE, the longest reply there is).
constexpr scip::StepValues STEP_KINDS[] = {
    scip::StepValues::Distance, scip::StepValues::DistanceIntensity, scip::StepValues::Echoes,
    scip::StepValues::EchoesIntensity};

std::string fullStreamReply(scip::StepValues values, const std::string& echoLine) {
    constexpr int ECHOES = scip::MAX_ECHOES;
    scip::ScanData scan{123456, {}};
    for (int step = 0; step < WIDE_SENSOR_STEPS; ++step) {
        const long range = 500 + (step * 37) % 29000;
        scan.values.push_back(range);
        scan.intensities.push_back(1000 + step % 700);
        for (int echo = 0; echo < ECHOES; ++echo) {
            scan.echoRanges.push_back(range + 100 * echo);
            scan.echoIntensities.push_back(300 + 100 * echo);
        }
        scan.echoCounts.push_back(static_cast<std::uint8_t>(ECHOES));
    }
    return echoLine + "\n99b\n" + scip::encodeScanBody(scan, scip::RANGE_CHARS, values) + "\n";
}

void decodeStreamBlockOfEachKind(benchmark::State& state) {
    const scip::StepValues values = STEP_KINDS[state.range(0)];
    std::string echo = scip::scanSymbol(values, true);
    echo += "0000108001000";
    const std::string reply = fullStreamReply(values, echo);
    scip::ScanData into;
    for (auto _ : state) {
        scip::StreamBlock block =
            scip::decodeStreamBlock(reply, echo, scip::RANGE_CHARS, into, values);
        benchmark::DoNotOptimize(block);
        benchmark::DoNotOptimize(into.values.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(reply.size()));
    state.counters["replyBytes"] = static_cast<double>(reply.size());
}
// 0 MD, 1 ME, 2 ND, 3 NE.
BENCHMARK(decodeStreamBlockOfEachKind)->ArgName("kind")->DenseRange(0, 3);

}  // namespace
