// SPDX-License-Identifier: Apache-2.0
#include "SimulatedSensor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ScipCodec.h"

namespace qrk::test {

namespace {

// Runs urg-sim's parts behind an in-memory line, in the fake clock's time. A command written to
// the line calls answer() through a callback, and its reply goes back through the fault injector,
// while scans are queued only when sendScans() is called. Both paths share the injector and the
// next scan index, so a command can move the stream forward.
sim::SensorModel modelNamed(const char* className) {
    std::optional<sim::SensorModel> model = sim::sensorModelNamed(className);
    if (!model) {
        std::fprintf(stderr, "SimulatedSensor: urg-sim has no sensor class %s\n", className);
        std::abort();
    }
    return *model;
}

// The sensor time a scan reply carries (its time line, the third).
long stampOf(const std::string& reply) {
    // The first find ends the echo line and the second the status line, so one past that LF the
    // time line begins.
    const std::size_t timeLine = reply.find(scip::LF, reply.find(scip::LF) + 1) + 1;
    return scip::decodeValue(std::string_view(reply).substr(timeLine, scip::TIMESTAMP_CHARS))
        .value_or(-1);
}

}  // namespace

SimulatedSensor::SimulatedSensor(FakeClock& clock, const char* className,
                                 const sim::FaultPlan& plan, std::uint64_t seed,
                                 SimulatedTiming timing)
    : clock_(clock),
      start_(clock.now()),
      model_(modelNamed(className)),
      scene_(model_),
      responder_(
          model_, scene_,
          sim::UnitSetup{plan.bootsInScip1, scip::POWER_UP_BIT_RATE_BPS, false,
                         sim::SensorClock(std::chrono::milliseconds(0), timing.clockDriftPpm)}),
      faults_(plan, seed),
      departures_(timing.sendJitter, seed),
      line_(clock) {
    // The line keeps this object's address, so the object must stay where it is; the deleted copy
    // operations see to that.
    line_.respondWith([this](const std::string& command) { answer(command); });
}

std::chrono::milliseconds SimulatedSensor::sinceStart() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - start_);
}

void SimulatedSensor::answer(const std::string& command) {
    // A stream sends the scans that end after its command came, as urg-sim's.
    const long scanAtCommand =
        responder_.clock().turnsEndedBy(sinceStart(), model_.scanPeriod()) + 1;
    // The larger index wins, so a later command never makes the stream repeat a scan already
    // taken.
    nextScanIndex_ = std::max(nextScanIndex_, scanAtCommand);
    sim::Response response = responder_.respond(command, sinceStart());
    if (!response.bytes.empty()) {
        line_.deliver(faults_.shape(response.bytes, response.carriesScan));
    }
}

void SimulatedSensor::sendScans(int count) {
    for (int i = 0; i < count && !faults_.silent(); ++i) {
        // The index is used up even when there is no reply for it, so later scans keep the times
        // of their own turns.
        const long index = nextScanIndex_++;
        std::optional<std::string> reply = responder_.scanReply(index);
        if (!reply) {
            continue;
        }
        const std::string shaped = faults_.shape(*reply, true);
        // Bytes before a reply cost nothing; a reply changed or cut is lost.
        if (shaped.size() >= reply->size() &&
            shaped.compare(shaped.size() - reply->size(), reply->size(), *reply) == 0) {
            // The stamp is read from the reply as it was before shaping, so noise in front of it
            // does not matter.
            intactScanTimesMs_.push_back(stampOf(*reply));
            intactScanStarts_.push_back(start_ +
                                        responder_.clock().turnStart(index, model_.scanPeriod()));
        }
        // It leaves when its turn ends, after its departure delay, never
        // before the one ahead of it.
        const Clock::TimePoint departs = std::max(
            lastDeparture_, start_ + responder_.clock().turnStart(index + 1, model_.scanPeriod()) +
                                departures_.delayOf(index));
        lastDeparture_ = departs;
        // deliverAfter() takes a delay from now, so a departure already in the past becomes zero.
        line_.deliverAfter(std::max(departs - clock_.now(), Clock::Duration::zero()), shaped);
    }
    if (faults_.unplugDue()) {
        line_.hangUp();
    }
}

}  // namespace qrk::test
