// SPDX-License-Identifier: Apache-2.0
#include "SensorClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "CaseName.h"
#include "ScipCodec.h"

namespace sim = qrk::sim;
namespace scip = qrk::scip;
using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {

using qrk::test::operator<<;

constexpr long TOP_MS = scip::TIMESTAMP_MODULO_MS - 1;  // 16777215

// The counter's reading as sent at a host time, worked out by hand:
// offset + host * (1 + drift), truncated to the millisecond, modulo 2^24.
struct ReadingCase {
    const char* name;
    long offsetMs;
    double driftPpm;
    nanoseconds host;
    long readingMs;
};

const ReadingCase READING_CASES[] = {
    {"AtStart", 0, 0, 0ns, 0},
    {"TruncatedToTheMillisecond", 0, 0, 999'999ns, 0},
    {"OnTheMillisecond", 0, 0, 1ms, 1},
    {"OffsetAtStart", 1000, 0, 0ns, 1000},
    {"OffsetAndElapsed", 1000, 0, 250ms, 1250},
    {"FastByFiveThousandPpm", 0, 5000, 2s, 2010},
    {"SlowByFiveThousandPpm", 0, -5000, 2s, 1990},
    {"FastByAHundredPpmOverAnHour", 0, 100, 1h, 3'600'360},
    {"SlowByAHundredPpmOverAnHour", 0, -100, 1h, 3'599'640},
    {"FastestAccepted", 0, 1e5, 10s, 11000},
    {"SlowestAccepted", 0, -1e5, 10s, 9000},
    {"FractionOfAPpm", 0, 0.5, 1000s, 1'000'000},  // 0.5 ms gained: not yet a count
    {"FastJustShortOfTheNextCount", 0, 5000, nanoseconds(995'024'875), 999},
    {"FastOnTheNextCount", 0, 5000, nanoseconds(995'024'876), 1000},
    {"TopOfTheCounter", TOP_MS, 0, 999'999ns, TOP_MS},
    {"WrapsToZero", TOP_MS, 0, 1ms, 0},
    {"OffsetNearTheWrap", 16'777'000, 0, 300ms, 84},
    {"OffsetNearTheWrapWithDrift", 16'777'000, 5000, 300ms, 85},
    {"WrapsTwice", 0, 0, 2 * milliseconds(scip::TIMESTAMP_MODULO_MS) + 7ms, 7},
};

class SensorClockReading : public ::testing::TestWithParam<ReadingCase> {};

}  // namespace

TEST_P(SensorClockReading, IsOffsetPlusDriftingTimeModulo24Bits) {
    const ReadingCase& c = GetParam();
    const sim::SensorClock clock(milliseconds(c.offsetMs), c.driftPpm);
    EXPECT_EQ(clock.readingMs(clock.sensorTime(c.host)), c.readingMs);
}

INSTANTIATE_TEST_SUITE_P(Clocks, SensorClockReading, ::testing::ValuesIn(READING_CASES),
                         qrk::test::CaseName());

namespace {

// Motors of both models' periods on clocks of every kind of rate.
struct TurnCase {
    const char* name;
    double driftPpm;
    std::chrono::microseconds period;
    long turn;
    nanoseconds hostStart;  // by hand: the first ns at which period * turn has passed
};

const TurnCase TURN_CASES[] = {
    {"HostRate", 0, 100ms, 10, 1s},
    {"FastA240", 5000, 100ms, 10, nanoseconds(995'024'876)},
    {"SlowA240", -5000, 100ms, 10, nanoseconds(1'005'025'126)},
    {"FastC270", 200, 25ms, 40'000, nanoseconds(999'800'039'993)},
    {"SlowC270", -200, 25ms, 40'000, nanoseconds(1'000'200'040'009)},
    {"FastestAccepted", 1e5, 25ms, 44, 1s},
    {"SlowestAccepted", -1e5, 25ms, 36, 1s},
};

class SensorClockTurns : public ::testing::TestWithParam<TurnCase> {};

}  // namespace

// The motor turns on the sensor's clock: on the host a turn lasts the period
// divided by (1 + drift), and a turn ends exactly when the next begins.
TEST_P(SensorClockTurns, BeginWhenTheSensorsTimeReachesThem) {
    const TurnCase& c = GetParam();
    const sim::SensorClock clock(0ms, c.driftPpm);
    const nanoseconds start = clock.turnStart(c.turn, c.period);
    EXPECT_EQ(start, c.hostStart);
    EXPECT_EQ(clock.turnsEndedBy(start, c.period), c.turn);
    EXPECT_EQ(clock.turnsEndedBy(start - 1ns, c.period), c.turn - 1);
    EXPECT_EQ(clock.sensorTime(start), nanoseconds(c.period * c.turn));
    // Every turn on the host lasts the same to within the rounding to a ns.
    const nanoseconds oneTurn = clock.turnStart(c.turn + 1, c.period) - start;
    const double expectedNs =
        std::chrono::duration<double, std::nano>(c.period).count() / (1 + c.driftPpm * 1e-6);
    EXPECT_NEAR(static_cast<double>(oneTurn.count()), expectedNs, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Motors, SensorClockTurns, ::testing::ValuesIn(TURN_CASES),
                         qrk::test::CaseName());

TEST(SensorClock, HostAndSensorTimesRoundTripAtEveryDrift) {
    for (double driftPpm : {-1e5, -5000.0, -0.25, 0.0, 1.0, 200.0, 1e5}) {
        const sim::SensorClock clock(0ms, driftPpm);
        for (nanoseconds sensor : {0ns, 1ns, nanoseconds(123'456'789), nanoseconds(86'400s)}) {
            const nanoseconds host = clock.hostTime(sensor);
            EXPECT_GE(clock.sensorTime(host), sensor) << driftPpm << " ppm";
            EXPECT_LT(clock.sensorTime(host - 1ns), sensor) << driftPpm << " ppm";
        }
    }
}

// RS: the counter starts again at 0 where it is restarted, the offset gone;
// the oscillator, and with it the motor, runs on as before.
TEST(SensorClock, RestartCountsFromZeroAtTheSameRate) {
    sim::SensorClock clock(16'000'000ms, 5000);
    const nanoseconds rsAt = clock.sensorTime(2s);
    clock.restart(rsAt);
    EXPECT_EQ(clock.readingMs(rsAt), 0);
    EXPECT_EQ(clock.readingMs(clock.sensorTime(4s)), 2010);
    EXPECT_EQ(clock.turnStart(10, 100ms), nanoseconds(995'024'876));
    // Turns that began before the restart read as the counter before 0 would,
    // modulo its 24 bits.
    EXPECT_EQ(clock.readingMs(rsAt - 1ms), TOP_MS);
}
