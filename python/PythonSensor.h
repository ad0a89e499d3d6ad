// SPDX-License-Identifier: Apache-2.0
#pragma once

// The object behind urg.Sensor: a qrk::Sensor that Python threads may share.
// Every call into the library runs with the GIL released and under the
// object's own lock (the library's Sensor is for one thread at a time), and a
// wait for a scan runs in slices of at most a scan period, between which a
// signal's Python handler (Ctrl-C's KeyboardInterrupt) gets its turn.
//
// Failures raise urg.SensorError. Methods are called with the GIL held.

#include <pybind11/pybind11.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <urg/Sensor.h>

#include "ScanBinding.h"
#include "ScanGeometry.h"

namespace qrk::python {

class PythonSensor {
  public:
    // Opens `device` (a serial port's path or HOST[:PORT], bytes as given)
    // and reads its identity and geometry; blocks for OPEN_BUDGET (2.3 s) at most.
    PythonSensor(std::string device, long bitRateBps);
    // As close(), failures unsaid; with the GIL held, as Python frees it.
    ~PythonSensor() = default;

    // Stops the stream and closes the link; nothing when closed already.
    void close();
    // As close(), but false for a failure instead of raising it, for a
    // context manager's exit while another exception is on its way.
    bool closeQuietly();
    bool isOpen();

    // Starts or stops the scan stream (the laser goes on or off); each step
    // carries `content`.
    void start(StepContent content = StepContent::Distance);
    void stop();
    bool isStreaming();

    // What happens to a wait that finds no stream running: it starts one, or
    // it ends (a stream stopped from elsewhere ends an iteration over it).
    enum class WhenStopped { Start, End };
    // The oldest scan not handed out before or, with `newestOnly`, the
    // newest; nothing when `whenStopped` is End and the stream is not
    // running. A signal's handler that raises (KeyboardInterrupt) stops the
    // stream and its exception propagates.
    std::optional<PythonScan> take(bool newestOnly, WhenStopped whenStopped);

    // {"identity", "parameters", "status", "link"}; "status" is None while a
    // stream runs, when the sensor answers no question.
    pybind11::dict info();
    pybind11::dict health();

    // Sensor::setTimeOffset, in ns; raises ValueError beyond its bound.
    long long timeOffsetNs();
    void setTimeOffsetNs(long long offsetNs);

    const std::string& device() const { return device_; }
    const std::shared_ptr<ScanGeometry>& geometry() const { return geometry_; }

  private:
    // What a call into the library left, taken under the lock: what() is
    // valid only until the next call, which another thread may make.
    struct Outcome {
        bool succeeded = false;
        Failure cause = Failure::None;
        std::string text;
    };

    // Runs `call` on the sensor with the GIL released and the lock held.
    template <typename Call>
    auto locked(Call call) {
        pybind11::gil_scoped_release released;
        std::lock_guard<std::mutex> lock(mutex_);
        return call(sensor_);
    }
    Outcome outcomeOf(bool succeeded) const;
    void raiseUnless(const Outcome& outcome) const;
    std::chrono::milliseconds waitSlice() const;

    std::mutex mutex_;
    Sensor sensor_;
    std::string device_;
    std::shared_ptr<ScanGeometry> geometry_;
};

}  // namespace qrk::python
