// SPDX-License-Identifier: Apache-2.0
// The time offset a user calibrates a sensor with, against urg-sim over a
// real pseudo-terminal: every scan's measuredAt moves by exactly the offset
// in force when it is handed out, against the estimate the library's own
// estimator gives the same arrivals, and by nothing else.

#include <urg/Sensor.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "SensorClockEstimator.h"
#include "SimProcess.h"

namespace {

using namespace std::chrono_literals;
using qrk::test::SimProcess;

struct Taken {
    qrk::Scan scan;
    std::chrono::nanoseconds offset;
};

TEST(SensorTimeOffset, MovesEveryMeasuredAtByExactlyTheOffsetInForce) {
    auto sim = SimProcess::start({"--model", "C270", "--send-jitter", "2"});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    qrk::Sensor sensor;
    // Set before open: a calibration belongs to the object, not the link.
    const std::vector<std::chrono::nanoseconds> offsets = {-2500us, 1750us, 0ns, 333ns};
    sensor.setTimeOffset(offsets[0]);
    ASSERT_TRUE(sensor.open(sim->devicePath())) << sensor.what();
    ASSERT_TRUE(sensor.start()) << sensor.what();
    const auto period = sensor.geometry().scanPeriod();

    // Each offset for a few scans, one of them while scans wait in the queue.
    std::vector<Taken> taken;
    for (std::chrono::nanoseconds offset : offsets) {
        sensor.setTimeOffset(offset);
        EXPECT_EQ(sensor.timeOffset(), offset);
        for (int i = 0; i < 10; ++i) {
            Taken one{qrk::Scan{}, offset};
            ASSERT_TRUE(sensor.next(one.scan)) << sensor.what();
            taken.push_back(one);
        }
        std::this_thread::sleep_for(3 * period);
    }
    EXPECT_TRUE(sensor.close()) << sensor.what();
    EXPECT_EQ(sensor.timeOffset(), offsets.back());

    // The same arrivals through the estimator the reading thread runs (a
    // pseudo-terminal carries no bit rate: no time on the line).
    qrk::SensorClockEstimator estimator;
    for (const Taken& t : taken) {
        qrk::ScanArrival arrival;
        arrival.stampMs = static_cast<long>(t.scan.sensorTime.time_since_epoch().count());
        arrival.lastByteSteady = qrk::SteadyTimeNs(t.scan.arrivalSteady);
        arrival.lastByteSystem = qrk::SystemTimeNs(t.scan.arrivalSystem);
        arrival.scanPeriod = period;
        const qrk::StampEstimate estimate = estimator.estimate(arrival);
        EXPECT_EQ(t.scan.measuredAt - estimate.stampSystem, t.offset);
        EXPECT_EQ(t.scan.measuredAtSteady - estimate.stampSteady, t.offset);
        EXPECT_EQ(t.scan.measuredAtError, estimate.errorBound);
    }
}

TEST(SensorTimeOffset, IsBoundedEitherWay) {
    qrk::Sensor sensor;
    EXPECT_EQ(sensor.timeOffset(), 0ns);
    sensor.setTimeOffset(qrk::MAX_TIME_OFFSET + 1ns);
    EXPECT_EQ(sensor.timeOffset(), qrk::MAX_TIME_OFFSET);
    sensor.setTimeOffset(std::chrono::nanoseconds::min());
    EXPECT_EQ(sensor.timeOffset(), -qrk::MAX_TIME_OFFSET);
}

}  // namespace
