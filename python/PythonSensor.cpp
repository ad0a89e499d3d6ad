// SPDX-License-Identifier: Apache-2.0
#include "PythonSensor.h"

#include <algorithm>
#include <string>
#include <utility>

#include "FailureTypes.h"
#include "SensorInfoDicts.h"

namespace qrk::python {

namespace py = pybind11;

namespace {

using std::chrono::milliseconds;

// The longest a wait holds off Python's signal handlers, whatever the
// sensor's scan period: Ctrl-C is felt within a tenth of a second.
constexpr milliseconds LONGEST_WAIT_SLICE(100);
// Drives one library Sensor for several Python threads. The methods hand a lambda to locked(),
// which gives up the GIL, takes the mutex and runs it; outcomeOf() copies the result while the
// lock is held, and raiseUnless() raises it once locked() has returned and the GIL is back. take()
// repeats this in short slices so that Python's signal handlers get their turn. A changed geometry
// is a new object rather than an edit of the old one, so scans handed out earlier keep the angles
// they were taken with.
constexpr milliseconds SHORTEST_WAIT_SLICE(1);

}  // namespace

PythonSensor::PythonSensor(std::string device, long bitRateBps) : device_(std::move(device)) {
    const Outcome opened =
        locked([&](Sensor& sensor) { return outcomeOf(sensor.open(device_, bitRateBps)); });
    // Raising here ends the constructor, so no PythonSensor exists without an open having
    // succeeded and a geometry.
    raiseUnless(opened);
    geometry_ = std::make_shared<ScanGeometry>(sensor_.geometry());
}

// Called inside locked(), so that no other thread's call can replace the cause and the text before
// they are copied.
PythonSensor::Outcome PythonSensor::outcomeOf(bool succeeded) const {
    Outcome outcome;
    outcome.succeeded = succeeded;
    if (!succeeded) {
        outcome.cause = sensor_.failure();
        outcome.text = sensor_.what();
    }
    return outcome;
}

// Creates Python objects and so needs the GIL: call it on what locked() returned, not inside the
// lambda.
void PythonSensor::raiseUnless(const Outcome& outcome) const {
    if (!outcome.succeeded) {
        raiseSensorError(outcome.cause, outcome.text);
    }
}

void PythonSensor::close() {
    raiseUnless(locked([&](Sensor& sensor) { return outcomeOf(sensor.close()); }));
}

bool PythonSensor::closeQuietly() {
    return locked([](Sensor& sensor) { return sensor.close(); });
}

bool PythonSensor::isOpen() {
    return locked([](Sensor& sensor) { return sensor.isOpen(); });
}

void PythonSensor::start(StepContent content) {
    raiseUnless(locked([&](Sensor& sensor) {
        const bool started = sensor.start(content);
        // A line too slow for every tenth scan groups steps: one angle a reading.
        const int clusterSteps = sensor.stream().clusterSteps;
        // Compared with the geometry in use rather than with 1, so a later start with another
        // grouping, or with none, gets a fitting geometry again.
        if (started && clusterSteps != geometry_->clusterSteps()) {
            geometry_ = std::make_shared<ScanGeometry>(sensor.geometry(), clusterSteps);
        }
        return outcomeOf(started);
    }));
}

void PythonSensor::stop() {
    raiseUnless(locked([&](Sensor& sensor) { return outcomeOf(sensor.stop()); }));
}

bool PythonSensor::isStreaming() {
    return locked([](Sensor& sensor) { return sensor.isStreaming(); });
}

long long PythonSensor::timeOffsetNs() {
    return locked([](Sensor& sensor) { return sensor.timeOffset().count(); });
}

void PythonSensor::setTimeOffsetNs(long long offsetNs) {
    // Both ends are compared instead of an absolute value, which would overflow for the lowest
    // long long. The check comes before locked(), as raising needs the GIL.
    const long long boundNs = std::chrono::nanoseconds(MAX_TIME_OFFSET).count();
    if (offsetNs < -boundNs || offsetNs > boundNs) {
        throw pybind11::value_error("time_offset_ns " + std::to_string(offsetNs) +
                                    ": beyond the bound of +-" + std::to_string(boundNs));
    }
    locked(
        [offsetNs](Sensor& sensor) { sensor.setTimeOffset(std::chrono::nanoseconds(offsetNs)); });
}

// Rounds the period up to whole milliseconds and keeps it from 1 to 100: 25 ms stays 25, 0.4 ms
// becomes 1 and 150 ms becomes 100. A period of zero or less says nothing about the sensor's pace
// and gives the longest slice.
milliseconds PythonSensor::waitSlice() const {
    const milliseconds period = std::chrono::ceil<milliseconds>(geometry_->geometry().scanPeriod());
    if (period <= milliseconds::zero()) {
        return LONGEST_WAIT_SLICE;
    }
    return std::clamp(period, SHORTEST_WAIT_SLICE, LONGEST_WAIT_SLICE);
}

std::optional<PythonScan> PythonSensor::take(bool newestOnly, WhenStopped whenStopped) {
    if (!isStreaming()) {
        if (whenStopped == WhenStopped::End) {
            return std::nullopt;
        }
        // Starts with the default content, so the scans of a stream begun here carry distances
        // only.
        start();
    }
    const milliseconds slice = waitSlice();
    struct Waited {
        Outcome outcome;
        bool stillStreaming = false;
    };
    // Takes the geometry after start(), which may have replaced it; taken earlier, grouped
    // readings would be paired with the angles of single steps.
    PythonScan taken{Scan{}, geometry_};
    for (;;) {
        // The result and the streaming state are read under one lock, so they belong together; a
        // second locked() could already see another thread's start or stop.
        const Waited waited = locked([&](Sensor& sensor) {
            const bool got =
                newestOnly ? sensor.latest(taken.scan, slice) : sensor.next(taken.scan, slice);
            return Waited{outcomeOf(got), sensor.isStreaming()};
        });
        // A signal that came during the slice is the wait's, whatever the
        // slice brought: its handler's exception propagates, the laser off.
        if (PyErr_CheckSignals() != 0) {
            (void)locked([](Sensor& sensor) { return sensor.stop(); });
            // The result of stop() is dropped above, so the handler's exception is the one that
            // reaches the caller.
            throw py::error_already_set();
        }
        if (waited.outcome.succeeded) {
            return taken;
        }
        // No scan and no cause means that the slice ran out with nothing wrong, and the loop waits
        // for another.
        if (waited.outcome.cause != Failure::None) {
            // A stream stopped or a sensor closed from elsewhere meanwhile.
            if (whenStopped == WhenStopped::End && waited.outcome.cause == Failure::NotConnected &&
                !waited.stillStreaming) {
                return std::nullopt;
            }
            raiseUnless(waited.outcome);
        }
    }
}

py::dict PythonSensor::info() {
    struct Read {
        SensorIdentity identity;
        LinkInfo link;
        bool streaming = false;
        SensorState state;
        Outcome stateRead;
    };
    const Read read = locked([&](Sensor& sensor) {
        Read made;
        made.streaming = sensor.isStreaming();
        if (!made.streaming) {
            made.stateRead = outcomeOf(sensor.readState(made.state));
        }
        made.identity = sensor.identity();
        made.link = sensor.link();
        return made;
    });
    // With a stream running, the state was not read and stateRead still has its initial `succeeded
    // = false`, which would raise an error without a cause.
    if (!read.streaming) {
        raiseUnless(read.stateRead);
    }
    py::dict info;
    info["identity"] = identityDict(read.identity);
    info["parameters"] = parametersDict(read.identity);
    info["status"] = read.streaming ? py::object(py::none()) : statusDict(read.state);
    info["link"] = linkDict(read.link);
    return info;
}

py::dict PythonSensor::health() {
    // The health is returned by value, so the dict is built after the lock is released and with
    // the GIL held.
    return healthDict(locked([](Sensor& sensor) { return sensor.linkHealth(); }));
}

}  // namespace qrk::python
