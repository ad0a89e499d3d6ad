// SPDX-License-Identifier: Apache-2.0
#include "SensorProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ConnectSequence.h"
#include "FakeByteStream.h"
#include "FakeRs232Sensor.h"
#include "FakeSensorReplies.h"

namespace {

using qrk::test::operator<<;

using namespace std::chrono_literals;
using qrk::test::bareReply;

using qrk::test::ASKED_BPS;
using qrk::test::Rs232Sensor;

// One row drives a search and, where the sensor is found away from ASKED_BPS, the switch that
// follows; ratesSet and heard cover both phases, while took covers the search alone.
struct SearchCase {
    const char* name;
    long sensorBps;
    const char* ssStatus;
    std::vector<long> ratesSet;      // on the host's side, in order
    std::vector<std::string> heard;  // commands the sensor understood
    long foundAtBps;
    long lineBpsAfter;          // the host's rate at the end
    qrk::Clock::Duration took;  // each rate that does not answer costs 350 ms
};

// Each took is 350 ms times the rates that failed first. At 38400 the search loses 115200, 19200
// and 57600, so 3 x 350 = 1050 ms; at 57600 it loses two, so 700 ms. The starting rate is missing
// from ratesSet because the line is already there. Statuses 04 and 02 leave both ends at the rate
// found.
const SearchCase SEARCH_CASES[] = {
    {"AtTheAskedRate", ASKED_BPS, "00", {}, {"QT"}, ASKED_BPS, ASKED_BPS, 0ms},
    {"AtItsDefaultThenSwitched",
     19200,
     "00",
     {19200, ASKED_BPS},
     {"QT", "SS115200"},
     19200,
     ASKED_BPS,
     350ms},
    {"Last38400OnAModelThatCannotChange",
     38400,
     "04",
     {19200, 57600, 38400},
     {"QT", "SS115200"},
     38400,
     38400,
     1050ms},
    {"ARateNotInTheList", 57600, "02", {19200, 57600}, {"QT", "SS115200"}, 57600, 57600, 700ms},
};

class SensorProbeSearch : public testing::TestWithParam<SearchCase> {
  protected:
    // GoogleTest builds a new fixture for each row, so no time carries over, and simulated time
    // lets durations be compared exactly.
    qrk::test::FakeClock clock;
};

TEST_P(SensorProbeSearch, FindsTheRateTheSensorAnswersAtAndAsksItToChange) {
    const SearchCase& c = GetParam();
    Rs232Sensor sensor(clock, c.sensorBps, true);
    sensor.answer("QT", bareReply("QT", "00"));
    sensor.answer("SS115200", bareReply("SS115200", c.ssStatus));
    // The scripted reply is what the host reads; this field governs whether the fake changes its
    // rate. Both need the same status, or the two ends would disagree.
    sensor.ssStatus = c.ssStatus;
    qrk::ScipLink link(sensor, clock);
    const qrk::Deadline deadline = qrk::Deadline::after(qrk::CONNECT_BUDGET, clock);
    const qrk::Clock::TimePoint start = clock.now();

    // The same fake is passed twice: inside the link as the byte stream, and here as the serial
    // line whose rate the search may set.
    qrk::Result<qrk::SensorFound> found = qrk::findSensor(link, &sensor, deadline);
    // An assertion that ends the test, since the lines below dereference the result.
    ASSERT_TRUE(found.ok()) << found.detail();
    EXPECT_EQ(clock.now() - start, c.took);
    EXPECT_EQ(found->foundAtBps, c.foundAtBps);
    EXPECT_TRUE(found->stopAnswered);
    if (found->foundAtBps != ASKED_BPS) {
        // The switch starts from the search's result, replaces it, and must finish within the same
        // deadline.
        found = qrk::switchBitRate(link, sensor, ASKED_BPS, *found, deadline);
        ASSERT_TRUE(found.ok()) << found.detail();
        // Only a sensor now at another rate must be asked to stop again.
        EXPECT_EQ(found->stopAnswered, c.lineBpsAfter == c.foundAtBps);
    }
    EXPECT_EQ(sensor.ratesSet(), c.ratesSet);
    // A single QT is listed however many rates were tried, because those sent at a wrong rate are
    // not understood.
    EXPECT_EQ(sensor.commands(), c.heard);
    EXPECT_EQ(sensor.bitRateBps(), c.lineBpsAfter);
    EXPECT_EQ(sensor.sensorBps(), c.lineBpsAfter) << "both ends at one rate";
}

INSTANTIATE_TEST_SUITE_P(Rates, SensorProbeSearch, testing::ValuesIn(SEARCH_CASES),
                         qrk::test::CaseName());

struct NothingCase {
    const char* name;
    bool noise;
    qrk::Failure failure;
};

// Both rows fail at every rate; whether any bytes came back decides which failure is reported.
const NothingCase NOTHING_CASES[] = {
    {"Silence", false, qrk::Failure::NoReply},
    {"NoiseAtEveryRate", true, qrk::Failure::NoValidReply},
};

class SensorProbeNothing : public testing::TestWithParam<NothingCase> {
  protected:
    qrk::test::FakeClock clock;
};

// A sensor at a rate not tried (250000) never answers sanely: every rate is
// tried, round and round, to the end of the budget and not past it.
TEST_P(SensorProbeNothing, UsesTheWholeBudgetAndNamesTheRatesTried) {
    const NothingCase& c = GetParam();
    Rs232Sensor sensor(clock, 250000, c.noise);
    qrk::ScipLink link(sensor, clock);
    const qrk::Clock::TimePoint start = clock.now();
    qrk::Result<qrk::SensorFound> found =
        qrk::findSensor(link, &sensor, qrk::Deadline::after(qrk::CONNECT_BUDGET, clock));
    // Equality catches both giving up early and overrunning.
    EXPECT_EQ(clock.now() - start, qrk::CONNECT_BUDGET);
    EXPECT_EQ(found.failure(), c.failure);
    EXPECT_EQ(found.detail(), "at 115200, 19200, 57600 or 38400 bit/s");
    // Setting 115200 in fourth place shows a second round starting. Taking four entries requires
    // the budget to outlast the first round, 4 x 350 = 1400 ms.
    EXPECT_EQ(std::vector<long>(sensor.ratesSet().begin(), sensor.ratesSet().begin() + 4),
              (std::vector<long>{19200, 57600, 38400, 115200}));
}

INSTANTIATE_TEST_SUITE_P(Answers, SensorProbeNothing, testing::ValuesIn(NOTHING_CASES),
                         qrk::test::CaseName());

TEST(SensorProbe, AStreamLeftRunningCountsAsAnAnswerThoughQtIsLost) {
    qrk::test::FakeClock clock;
    qrk::test::FakeByteStream sensor(clock);
    const std::string echo = "MD0044072501000";
    // Steps 44 to 725 of the echo make 725 - 44 + 1 = 682 readings. The scan is queued before the
    // search begins, and no reply to QT is scripted.
    sensor.deliver(qrk::test::scanReply(echo, 100, std::vector<long>(682, 1000)));
    qrk::ScipLink link(sensor, clock);
    // With no serial line passed, there is no rate to change.
    qrk::Result<qrk::SensorFound> found =
        qrk::findSensor(link, nullptr, qrk::Deadline::after(qrk::CONNECT_BUDGET, clock));
    ASSERT_TRUE(found.ok()) << found.detail();
    EXPECT_FALSE(found->stopAnswered);
    EXPECT_EQ(sensor.commands(), std::vector<std::string>{"QT"});
}

// A scan of a stream left running on a slow line still crossing it: no reply
// is complete, but bytes that can only be SCIP text tell the rate on a
// serial line. Over a network there is no rate to tell, and they do not count.
struct MidReplyCase {
    const char* name;
    bool serial;
    qrk::Failure failure;
    qrk::Clock::Duration took;
};

const MidReplyCase MID_REPLY_CASES[] = {
    {"SerialLine", true, qrk::Failure::None, 200ms},
    {"Network", false, qrk::Failure::NotScip2, qrk::CONNECT_BUDGET},
};

class SensorProbeMidReply : public testing::TestWithParam<MidReplyCase> {
  protected:
    qrk::test::FakeClock clock;
};

TEST_P(SensorProbeMidReply, CountsOnlyWhereTheLineHasARate) {
    const MidReplyCase& c = GetParam();
    Rs232Sensor sensor(clock, ASKED_BPS, false);
    const std::string scan =
        qrk::test::scanReply("MD0044072501000", 100, std::vector<long>(682, 1000));
    // At three characters a reading, 682 readings fill 2046 bytes, so this slice of 1000 has
    // neither the echo at the front nor the end of the reply.
    sensor.deliverAfter(10ms, scan.substr(100, 1000));
    qrk::ScipLink link(sensor, clock);
    const qrk::Clock::TimePoint start = clock.now();
    // Both rows receive identical bytes; the pointer alone makes the link serial or not.
    qrk::Result<qrk::SensorFound> found = qrk::findSensor(
        link, c.serial ? &sensor : nullptr, qrk::Deadline::after(qrk::CONNECT_BUDGET, clock));
    EXPECT_EQ(clock.now() - start, c.took);
    EXPECT_EQ(found.failure(), c.failure);
    // The network row fails, so it has no value to look into.
    if (found.ok()) {
        EXPECT_TRUE(found->midReply);
        // The stream is still running here, so the caller cannot take the sensor as stopped.
        EXPECT_FALSE(found->stopAnswered);
        EXPECT_EQ(found->foundAtBps, ASKED_BPS);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, SensorProbeMidReply, testing::ValuesIn(MID_REPLY_CASES),
                         qrk::test::CaseName());

}  // namespace
