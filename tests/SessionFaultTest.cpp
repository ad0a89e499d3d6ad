// SPDX-License-Identifier: Apache-2.0
// A session against urg-sim's own parts and its seeded faults on the
// in-memory line: exactly the scans that no fault damaged arrive, in order,
// none twice; a sensor that falls silent or is unplugged fails at exactly
// its bound, and every retry waits its pace.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ConnectSequence.h"
#include "ScanQueue.h"
#include "SensorSession.h"
#include "SimulatedSensor.h"

namespace {

using qrk::test::operator<<;

using namespace std::chrono_literals;

constexpr long BIT_RATE_BPS = 115200;
constexpr long PERIOD_A240_MS = 100;
constexpr int SCANS_SENT = 60;

qrk::sim::FaultPlan planOf(const char* fault) {
    qrk::sim::FaultPlan plan;
    EXPECT_TRUE(qrk::sim::addFault(plan, fault).ok()) << fault;
    return plan;
}

class SessionFaults {
  public:
    SessionFaults(const char* className, const char* fault)
        : sensor(clock, className, planOf(fault), SEED) {}

    // Opens and starts a session as UrgCtrl::connect() does.
    testing::AssertionResult connect() {
        const qrk::Deadline deadline = qrk::Deadline::after(qrk::CONNECT_BUDGET, clock);
        auto opened =
            qrk::SensorSession::open(sensor.line().connection(), BIT_RATE_BPS, deadline, clock);
        if (!opened.ok()) {
            return testing::AssertionFailure() << "open: " << opened.detail();
        }
        session = std::move(*opened);
        qrk::Result<qrk::Done> started = session->start(deadline);
        if (!started.ok()) {
            return testing::AssertionFailure() << "start: " << started.detail();
        }
        return testing::AssertionSuccess();
    }

    static constexpr std::uint64_t SEED = 5;
    qrk::test::FakeClock clock;
    qrk::test::SimulatedSensor sensor;
    std::unique_ptr<qrk::SensorSession> session;
};

struct DamageCase {
    const char* name;
    const char* fault;
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.fault;
}

const DamageCase DAMAGE_CASES[] = {
    {"BadSum", "bad-sum=0.3"},
    {"CutShort", "cut-short=0.3"},
    {"Garbage", "garbage=0.3"},
};

class SessionDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(SessionDamage, ExactlyTheScansNoFaultDamagedArriveInOrder) {
    const DamageCase& c = GetParam();
    SessionFaults run("A240", c.fault);
    ASSERT_TRUE(run.connect());
    run.sensor.sendScans(SCANS_SENT);
    std::vector<long> arrivedMs;
    qrk::Scan scan;
    while (run.session->next(scan).ok()) {
        EXPECT_EQ(scan.rangesMm.size(), 682u);
        // Each damaged scan is one lost before the next that came whole.
        const long periods =
            arrivedMs.empty()
                ? 1
                : (scan.sensorTime.time_since_epoch().count() - arrivedMs.back()) / PERIOD_A240_MS;
        EXPECT_EQ(scan.lostBefore, periods - 1)
            << "at " << scan.sensorTime.time_since_epoch().count() << " ms";
        arrivedMs.push_back(static_cast<long>(scan.sensorTime.time_since_epoch().count()));
    }
    EXPECT_EQ(arrivedMs, run.sensor.intactScanTimesMs());
    const qrk::LinkHealth health = run.session->health();
    EXPECT_EQ(health.scans, arrivedMs.size());
    EXPECT_EQ(health.scans + health.lostScans, static_cast<std::size_t>(SCANS_SENT));
    EXPECT_EQ(health.damagedReplies,
              std::string(c.fault).rfind("garbage", 0) == 0 ? 0u : SCANS_SENT - arrivedMs.size());
    // The plan hit some and spared most: the test shows what it claims.
    EXPECT_GT(arrivedMs.size(), SCANS_SENT / 2u);
    EXPECT_LE(arrivedMs.size(), static_cast<std::size_t>(SCANS_SENT));
}

INSTANTIATE_TEST_SUITE_P(Faults, SessionDamage, testing::ValuesIn(DAMAGE_CASES),
                         qrk::test::CaseName());

TEST(SessionEveryScan, ArrivesInOrderNoneLostWhileTheCallerKeepsUp) {
    SessionFaults run("C270", "garbage=0");
    ASSERT_TRUE(run.connect());
    run.sensor.sendScans(SCANS_SENT);
    std::vector<long> arrivedMs;
    qrk::Scan scan;
    const qrk::Clock::TimePoint start = run.clock.now();
    while (run.session->next(scan).ok()) {
        EXPECT_EQ(scan.lostBefore, 0);
        EXPECT_EQ(scan.arrivalSteady, run.clock.now()) << "stamped when its last byte came";
        arrivedMs.push_back(static_cast<long>(scan.sensorTime.time_since_epoch().count()));
    }
    EXPECT_EQ(arrivedMs, run.sensor.intactScanTimesMs());
    EXPECT_EQ(arrivedMs.size(), static_cast<std::size_t>(SCANS_SENT));
    EXPECT_GT(run.clock.now() - start, 1s) << "60 scans of 25 ms";
}

// Each scan says when it was measured on the host's clocks, within its bound,
// and the bound narrows once the estimate has seen a few seconds of scans.
TEST(SessionEveryScan, EachScanIsTimedWithinItsBound) {
    SessionFaults run("C270", "garbage=0");
    ASSERT_TRUE(run.connect());
    run.sensor.sendScans(400);  // 10 s
    qrk::Scan scan;
    std::size_t index = 0;
    while (run.session->next(scan).ok()) {
        const qrk::Clock::TimePoint truth = run.sensor.intactScanStarts()[index];
        const auto error = scan.measuredAtSteady - truth;
        EXPECT_LE(std::chrono::abs(error), scan.measuredAtError) << "scan " << index;
        EXPECT_EQ(scan.measuredAt - run.clock.systemNow(), scan.measuredAtSteady - run.clock.now())
            << "the wall clock as the fake one moves";
        if (scan.measuredAtSteady - run.sensor.intactScanStarts().front() > 5s) {
            EXPECT_LT(scan.measuredAtError, 500us) << "scan " << index;
        }
        ++index;
    }
    EXPECT_EQ(index, 400u);
}

// A wait cut into slices, as a caller that looks for a signal between them
// makes it: each slice ends on time with nothing yet, a scan that comes is
// taken, and the stream fails when one whole wait would have failed.
TEST(SessionEveryScan, AWaitInSlicesFailsWhenOneWholeWaitWould) {
    SessionFaults run("C270", "silent-after=3");
    ASSERT_TRUE(run.connect());
    run.sensor.sendScans(10);
    qrk::Scan scan;
    int scans = 0;
    int emptySlices = 0;
    qrk::Clock::TimePoint lastScanTaken = run.clock.now();
    for (;;) {
        const qrk::Clock::TimePoint start = run.clock.now();
        qrk::Result<bool> taken = run.session->nextWithin(scan, 10ms);
        if (!taken.ok()) {
            EXPECT_EQ(taken.failure(), qrk::Failure::NoScan);
            break;
        }
        if (*taken) {
            ++scans;
            lastScanTaken = run.clock.now();
            emptySlices = 0;
        } else {
            EXPECT_EQ(run.clock.now() - start, 10ms) << "a slice ends on time";
            ++emptySlices;
        }
    }
    EXPECT_EQ(scans, 3);
    // The wait began when the third scan was taken; 19 slices of 10 ms ended
    // with nothing, and the 20th at the give-up time.
    EXPECT_EQ(run.clock.now() - lastScanTaken, 200ms);
    EXPECT_EQ(emptySlices, 19);
}

// Each scan's host time under a drifting sensor clock and departure jitter,
// against the instants urg-sim's own clock model began the turns: within its
// bound for 99 % of the scans and, once the estimate has seen 5 s of them,
// within the case's limit for 99 %.
struct TimingCase {
    const char* name;
    const char* model;
    qrk::test::SimulatedTiming timing;
    std::chrono::microseconds p99Limit;
};

const TimingCase TIMING_CASES[] = {
    {"C270Fast", "C270", {200, 0ms}, 100us},
    {"C270SlowJitter2", "C270", {-200, 2ms}, 500us},
    {"C270Jitter10", "C270", {200, 10ms}, 1000us},
    {"A240SlowJitter2", "A240", {-200, 2ms}, 500us},
};

class SessionTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(SessionTiming, EachScanIsTimedWithinItsBoundUnderDriftAndJitter) {
    const TimingCase& c = GetParam();
    qrk::test::FakeClock clock;
    qrk::test::SimulatedSensor sensor(clock, c.model, {}, 7, c.timing);
    const qrk::Deadline deadline = qrk::Deadline::after(qrk::CONNECT_BUDGET, clock);
    auto session =
        qrk::SensorSession::open(sensor.line().connection(), BIT_RATE_BPS, deadline, clock);
    ASSERT_TRUE(session.ok() && (*session)->start(deadline).ok());
    const int scans = static_cast<int>(40s / sensor.model().scanPeriod());
    sensor.sendScans(scans);
    qrk::Scan scan;
    std::vector<std::chrono::nanoseconds> settledErrors;
    std::size_t index = 0;
    std::size_t withinBound = 0;
    while ((*session)->next(scan).ok()) {
        const qrk::Clock::TimePoint truth = sensor.intactScanStarts()[index++];
        const auto error = std::chrono::abs(scan.measuredAtSteady - truth);
        withinBound += error <= scan.measuredAtError ? 1 : 0;
        if (truth - sensor.intactScanStarts().front() >= 5s) {
            settledErrors.push_back(error);
        }
    }
    ASSERT_EQ(index, static_cast<std::size_t>(scans));
    EXPECT_GE(withinBound, index * 99 / 100);
    std::sort(settledErrors.begin(), settledErrors.end());
    EXPECT_LE(settledErrors[settledErrors.size() * 99 / 100], c.p99Limit);
}

INSTANTIATE_TEST_SUITE_P(Clocks, SessionTiming, testing::ValuesIn(TIMING_CASES),
                         qrk::test::CaseName());

// A caller who falls behind by more than the queue holds loses the oldest
// scans, and the first scan it gets says exactly how many.
TEST(SessionEveryScan, ACallerWhoFallsBehindLosesTheOldestAndIsToldHowMany) {
    // 300 A240 scans, 0.6 MB, read by the session's thread while the caller
    // sleeps.
    constexpr long SENT = 300;
    SessionFaults run("A240", "garbage=0");
    ASSERT_TRUE(run.connect());
    qrk::Scan scan;
    run.sensor.sendScans(1);
    ASSERT_TRUE(run.session->next(scan).ok());
    run.sensor.sendScans(SENT);
    run.clock.advance(SENT * 100ms + 1s);  // asleep while they all came
    run.sensor.line().waitForReader();     // and the reading thread took them
    ASSERT_TRUE(run.session->next(scan).ok());
    const long kept = static_cast<long>(qrk::KEPT_SCANS);
    EXPECT_EQ(scan.lostBefore, SENT - kept);
    EXPECT_EQ(scan.sensorTime.time_since_epoch().count(),
              run.sensor.intactScanTimesMs()[1 + SENT - kept]);
    long taken = 1;
    while (run.session->next(scan).ok()) {
        EXPECT_EQ(scan.lostBefore, 0);
        ++taken;
    }
    EXPECT_EQ(taken, kept);
}

// The newest scan skips those before it, and says how many it skipped.
TEST(SessionEveryScan, TheNewestCountsTheScansItSkippedAsLost) {
    SessionFaults run("C270", "garbage=0");
    ASSERT_TRUE(run.connect());
    run.sensor.sendScans(10);
    qrk::Scan scan;
    ASSERT_TRUE(run.session->next(scan).ok());
    run.clock.advance(10 * 25ms);
    run.sensor.line().waitForReader();
    ASSERT_TRUE(run.session->newest(scan).ok());
    EXPECT_EQ(scan.sensorTime.time_since_epoch().count(), run.sensor.intactScanTimesMs().back());
    EXPECT_EQ(scan.lostBefore, 8);
}

// How a stream ends: the failure, its detail, how long the call that meets
// it takes, and how long each retry takes.
struct EndCase {
    const char* name;
    const char* fault;
    qrk::Failure failure;
    const char* detail;
    qrk::Clock::Duration failingCall;
    qrk::Clock::Duration retry;
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.fault;
}

const EndCase END_CASES[] = {
    // A sensor that fell silent may send again: each call waits four periods,
    // and no less than the floor for a busy host.
    {"Silent", "silent-after=5", qrk::Failure::NoScan, "200 ms (the sensor stopped sending)", 200ms,
     200ms},
    // From an unplugged one nothing can come: only the pace is waited out.
    {"Unplugged", "unplug-after=5", qrk::Failure::LinkLost, "", 150ms, 150ms},
};

class SessionStreamEnd : public testing::TestWithParam<EndCase> {};

TEST_P(SessionStreamEnd, FailsAtItsBoundAndEveryRetryWaitsItsPace) {
    const EndCase& c = GetParam();
    SessionFaults run("C270", c.fault);
    ASSERT_TRUE(run.connect());
    run.sensor.sendScans(SCANS_SENT);
    int scans = 0;
    qrk::Clock::TimePoint callStart = run.clock.now();
    qrk::Result<qrk::Scan> scan = run.session->capture();
    for (; scan.ok(); scan = run.session->capture()) {
        ++scans;
        callStart = run.clock.now();
    }
    EXPECT_EQ(scans, 5);
    EXPECT_EQ(scan.failure(), c.failure);
    EXPECT_EQ(scan.detail(), c.detail);
    // The call began when the fifth scan was taken; the sixth was due a
    // period later.
    EXPECT_EQ(run.clock.now() - callStart, c.failingCall);
    for (int retry = 0; retry < 3; ++retry) {
        const qrk::Clock::TimePoint start = run.clock.now();
        EXPECT_EQ(run.session->capture().failure(), c.failure);
        EXPECT_EQ(run.clock.now() - start, c.retry) << "retry " << retry;
    }
    EXPECT_EQ(run.sensor.line().closed(), c.failure == qrk::Failure::LinkLost)
        << "a dead line is let go at once, a silent one kept";
}

INSTANTIATE_TEST_SUITE_P(Faults, SessionStreamEnd, testing::ValuesIn(END_CASES),
                         qrk::test::CaseName());

}  // namespace
