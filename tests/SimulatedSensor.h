// SPDX-License-Identifier: Apache-2.0
#pragma once

// urg-sim's own parts (its model, scene, responder and fault injector) on the
// in-memory line and the fake clock: the replies and scans it sends, with
// the faults of a seeded plan, arrive at the times urg-sim would send them,
// so that a session runs against the simulator in microseconds and a test
// knows exactly which scans the faults spared.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakeByteStream.h"
#include "FakeClock.h"
#include "FaultInjector.h"
#include "FaultPlan.h"
#include "RoomScene.h"
#include "ScanDepartures.h"
#include "ScipResponder.h"
#include "SensorModel.h"

namespace qrk::test {

// The sensor's clock against the host's, and its departures: as urg-sim's
// --clock-drift and --send-jitter.
struct SimulatedTiming {
    double clockDriftPpm = 0;
    std::chrono::microseconds sendJitter{0};
};

class SimulatedSensor {
  public:
    // A sensor of `className` on a line of its own, faults applied as `plan`
    // and `seed` say, its clock and departures as `timing` says. Aborts for a
    // class urg-sim does not have.
    SimulatedSensor(FakeClock& clock, const char* className, const sim::FaultPlan& plan = {},
                    std::uint64_t seed = 1, SimulatedTiming timing = {});
    SimulatedSensor(const SimulatedSensor&) = delete;
    SimulatedSensor& operator=(const SimulatedSensor&) = delete;

    // The line, for a session to open.
    FakeByteStream& line() { return line_; }
    const sim::SensorModel& model() const { return model_; }

    // Queues the stream's next `count` scans at the times they end, each
    // shaped by the faults; the sensor falls silent or is unplugged as the
    // plan says. Call once the stream runs.
    void sendScans(int count);

    // The sensor times of the scans sent that no fault damaged, in order,
    // and the instants (on the fake clock) their turns began.
    const std::vector<long>& intactScanTimesMs() const { return intactScanTimesMs_; }
    const std::vector<Clock::TimePoint>& intactScanStarts() const { return intactScanStarts_; }

  private:
    void answer(const std::string& command);
    std::chrono::milliseconds sinceStart() const;

    FakeClock& clock_;
    const Clock::TimePoint start_;
    sim::SensorModel model_;
    sim::RoomScene scene_;
    sim::ScipResponder responder_;
    sim::FaultInjector faults_;
    sim::ScanDepartures departures_;
    Clock::TimePoint lastDeparture_{};
    FakeByteStream line_;
    long nextScanIndex_ = 0;
    std::vector<long> intactScanTimesMs_;
    std::vector<Clock::TimePoint> intactScanStarts_;
};

}  // namespace qrk::test
