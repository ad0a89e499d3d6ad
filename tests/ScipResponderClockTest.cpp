// SPDX-License-Identifier: Apache-2.0
// The responder on sensor clocks that start elsewhere than 0 and run off the
// host's rate: scan stamps, II's TIME and TM1 read the one clock.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "RoomScene.h"
#include "ScipCodec.h"
#include "ScipResponder.h"
#include "SensorClock.h"

namespace sim = qrk::sim;
namespace scip = qrk::scip;
using namespace std::chrono_literals;

namespace {

const char* const A240_STREAM = "MD0044072501000";
constexpr long TOP_MS = scip::TIMESTAMP_MODULO_MS - 1;

class ScipResponderClock : public ::testing::Test {
  protected:
    // A240 (100 ms a scan) on `clock`.
    sim::ScipResponder& on(const sim::SensorClock& clock) {
        sim::UnitSetup setup;
        setup.clock = clock;
        responder_.emplace(sensor_, scene_, setup);
        return *responder_;
    }

    // The stamps of stream scans `first`..`last`.
    std::vector<long> streamStamps(long first, long last) {
        responder_->respond(A240_STREAM, 0ms);
        std::vector<long> stamps;
        for (long scan = first; scan <= last; ++scan) {
            stamps.push_back(stampOf(*responder_->scanReply(scan)));
        }
        return stamps;
    }

    static long stampOf(const std::string& reply) {
        scip::ParsedReply parsed = scip::parseReply(reply);
        EXPECT_TRUE(parsed.ok()) << reply;
        return parsed.ok() ? scip::decodeScanBody(parsed->body, 3)->timestampMs : -1;
    }

    // TM1's reading at `now`, after TM0.
    long tm1Reading(sim::SinceStart now) {
        responder_->respond("TM0", now);
        std::string reply = responder_->respond("TM1", now).bytes;
        responder_->respond("TM2", now);
        std::optional<long> readingMs = scip::decodeValue(
            std::string_view(reply).substr(reply.find("00P\n") + 4, scip::TIMESTAMP_CHARS));
        return readingMs.value_or(-1);
    }

    sim::SensorModel sensor_ = *sim::sensorModelNamed("A240");
    sim::RoomScene scene_{sensor_};
    std::optional<sim::ScipResponder> responder_;
};

}  // namespace

TEST_F(ScipResponderClock, StampsStartAtTheOffsetAndWrapAt24Bits) {
    on(sim::SensorClock(std::chrono::milliseconds(TOP_MS - 115), 0));
    EXPECT_EQ(streamStamps(0, 3), (std::vector<long>{TOP_MS - 115, TOP_MS - 15, 84, 184}));
}

// The motor turns on the sensor's clock: whatever the drift, scan n begins n
// whole periods of the sensor's time after start, and is stamped so.
TEST_F(ScipResponderClock, StampsAreWholePeriodsOfTheSensorsTimeAtAnyDrift) {
    for (double driftPpm : {-1e5, -200.0, 5000.0, 1e5}) {
        on(sim::SensorClock(1000ms, driftPpm));
        EXPECT_EQ(streamStamps(10, 12), (std::vector<long>{2000, 2100, 2200})) << driftPpm;
    }
}

TEST_F(ScipResponderClock, TmAndIiReadTheDriftingClock) {
    on(sim::SensorClock(1000ms, 5000));
    EXPECT_EQ(tm1Reading(2s), 3010);  // 1000 + 2 s * 1.005
    std::string status = responder_->respond("II", 2s).bytes;
    EXPECT_NE(status.find("\nTIME:000BC2;"), std::string::npos) << status;
    on(sim::SensorClock(0ms, -5000));
    EXPECT_EQ(tm1Reading(2s), 1990);
}

// RS starts the counter again at 0, the offset gone, at the same rate.
TEST_F(ScipResponderClock, RsRestartsTheCounterAtZero) {
    on(sim::SensorClock(16'000'000ms, 5000));
    responder_->respond("RS", 2s);
    EXPECT_EQ(tm1Reading(2s), 0);
    EXPECT_EQ(tm1Reading(4s), 2010);
}

// GD serves the latest scan the sensor has finished by its own time: ten
// turns have ended one host second after start on a clock 10 % fast, nine at
// the host's rate.
TEST_F(ScipResponderClock, GdServesTheLatestScanBySensorTime) {
    for (auto [driftPpm, latest] : {std::pair{0.0, 9L}, std::pair{1e5, 10L}}) {
        sim::ScipResponder& responder = on(sim::SensorClock(0ms, driftPpm));
        responder.respond("BM", 0ms);
        sim::Response reply = responder.respond("GD0044072501", 1s);
        EXPECT_TRUE(reply.carriesScan);
        EXPECT_EQ(reply.scanIndex, latest) << driftPpm;
        EXPECT_EQ(stampOf(reply.bytes), latest * 100) << driftPpm;
    }
}
