// SPDX-License-Identifier: Apache-2.0
#include "SensorBinding.h"

#include <memory>
#include <optional>
#include <string>

#include "PythonSensor.h"
#include "PythonText.h"

namespace qrk::python {

namespace py = pybind11;

namespace {

// Binds PythonSensor to Python as the class Sensor, together with the iterator that scans()
// returns. Small adapters turn Python values into what PythonSensor takes, and addSensorClass()
// ties them and the docstrings to Python names. scans() and latest() meet in PythonSensor::take():
// scans() starts the stream itself and lets its iterator finish when the stream stops, while
// latest() leaves the starting to take(). The iterator only borrows the sensor, so the binding of
// scans() has to keep the Python object alive for it.
constexpr char SENSOR_DOC[] = R"(A scanning laser range finder that speaks SCIP 2.0.

Sensor(device, bit_rate=115200) opens it: a serial port's path, such as
"/dev/ttyACM0" (USB) or "/dev/ttyUSB0" (RS-232, asked to run at bit_rate),
or an Ethernet sensor's "HOST[:PORT]" (port 10940 when none is given). It
reads the sensor's identity and geometry and leaves the laser off; it blocks
for 2.3 s at most (the library's OPEN_BUDGET). As a context manager it
stops the stream and closes the link on exit:

    with urg.Sensor("/dev/ttyACM0") as sensor:
        for scan in sensor.scans():
            print(scan.sensor_time_ms, scan.points_m().shape)

Every failure raises urg.SensorError, whose cause is a urg.Failure and whose
message is one line for the user. Waits for a scan let other Python threads
run, and Ctrl-C ends one within a scan period (at most 0.1 s) with
KeyboardInterrupt, once the stream is stopped (which waits 0.3 s at most for
a sensor that does not confirm). One Sensor may be shared by threads; its
calls then take turns.)";

constexpr char TIME_OFFSET_DOC[] = R"(This sensor's calibration of its scan times, in nanoseconds.

Added to host_time_ns and host_monotonic_ns of every scan handed out from
now on (positive: later); 0 at first. For a sensor whose replies leave a
fixed delay after the end of their turn (what the library assumes), set
minus that delay. At most 1 s either way (ValueError beyond).)";

constexpr char SCANS_DOC[] = R"(Every scan of the stream, in order.

Starts the stream (laser on) unless it runs, and returns an iterator over
its scans: each the oldest not handed out before. None is skipped while the
loop keeps up; a loop that falls behind by more than the library keeps (the
newest 128 scans, its KEPT_SCANS: 3.2 s at 40 scans a second) loses the
oldest, and the next scan's lost_before counts them, as it counts scans lost on the line. The
iteration ends when the stream is stopped (stop() or close(), from the loop
or another thread); a failure raises SensorError: NO_SCAN after four scan
periods without a scan (0.2 s at least), LINK_LOST when the sensor is gone.)";

constexpr char LATEST_DOC[] = R"(The newest scan not handed out before.

Starts the stream unless it runs, and waits for a scan if none is new. Scans
that came before it are skipped and counted in its lost_before: for a program
that shows the sensor's view and needs no history. Fails as scans() does.)";

// The keys named here are spelled again in SensorInfoDicts.cpp, where the dicts are filled; rename
// a key in both places.
constexpr char INFO_DOC[] = R"(What the sensor says about itself, as a dict.

"identity": vendor, product, firmware, protocol, serial_number and model;
"parameters": every line of its parameter reply by name ("DMIN", "AMAX", ...);
"status": laser, motor_speed, measurement_mode, bit_rate, sensor_time and
status, as the sensor reports them now, or None while a stream runs (the
sensor answers no question then: stop() first); "link": device, transport
("serial" or "tcp"), bit_rate_bps and found_at_bps (0 over a network).
Values from the sensor are its text as sent. Blocks for 0.4 s at most.)";

constexpr char HEALTH_DOC[] = R"(How the running stream fares since it started, as a dict.

bytes received, whole scans, lost_scans (never arrived), damaged_replies
and the last_damage's reason, dropped_for_room (scans a loop that fell
behind never got) and clock_drift_ppm (the sensor's clock against this
computer's, positive when it runs fast). All zero while no stream runs.)";

// An iteration over a sensor's scans; Python keeps the sensor alive for as
// long as the iterator lives.
class ScanIterator {
  public:
    explicit ScanIterator(PythonSensor& sensor) : sensor_(sensor) {}

    PythonScan next() {
        if (!ended_) {
            // WhenStopped::End makes a stopped stream an empty result instead of a restart, which
            // is how a stop() from another thread ends a Python loop. A failure leaves as an
            // exception before ended_ is assigned, so a later next() asks the sensor again.
            std::optional<PythonScan> scan = sensor_.take(false, PythonSensor::WhenStopped::End);
            ended_ = !scan;
            if (scan) {
                // Returning *scan alone would copy the whole PythonScan, since it is not a plain
                // local variable; the move avoids that.
                return std::move(*scan);
            }
        }
        // Reached when the stream has just ended and on every call after that, as Python expects
        // of an exhausted iterator. pybind11 turns it into StopIteration.
        throw py::stop_iteration();
    }

  private:
    // Not owned: valid only because of the keep_alive on scans(). A ScanIterator made any other
    // way needs the same guarantee.
    PythonSensor& sensor_;
    // Once true it stays true, so starting the stream again does not revive an old iterator; a new
    // scans() call is needed.
    bool ended_ = false;
};

// Undoes the os.fsencode of openSensor(). The bytes go through fsdecode because a path need not be
// valid UTF-8, which pybind11's own conversion of a std::string to str demands.
py::object deviceText(const PythonSensor& sensor) {
    return py::module_::import("os").attr("fsdecode")(py::bytes(sensor.device()));
}

std::string reprOf(PythonSensor& sensor) {
    const std::string device = py::str(deviceText(sensor)).cast<std::string>();
    // Closed is tested first, so isStreaming() is asked only of an open sensor. An open one with
    // its stream running reads <urg.Sensor /dev/ttyACM0 streaming>.
    const char* state = !sensor.isOpen() ? "closed" : sensor.isStreaming() ? "streaming" : "open";
    return "<urg.Sensor " + device + " " + state + ">";
}

// Serves as Sensor's constructor: pybind11 takes over the pointer, so the PythonSensor is neither
// copied nor moved. os.fsencode raises TypeError for an argument that is no path, before any
// device is touched.
std::unique_ptr<PythonSensor> openSensor(const py::object& device, long bitRateBps) {
    // A path as the file system has it: str, bytes or a path-like object.
    const py::bytes deviceBytes = py::module_::import("os").attr("fsencode")(device);
    return std::make_unique<PythonSensor>(std::string(deviceBytes), bitRateBps);
}

// What start()'s keywords ask each step to carry.
StepContent contentOf(bool intensity, bool echoes) {
    // The flags are independent, which gives four cases: both set choose EchoesIntensity, neither
    // chooses Distance.
    if (echoes) {
        return intensity ? StepContent::EchoesIntensity : StepContent::Echoes;
    }
    return intensity ? StepContent::DistanceIntensity : StepContent::Distance;
}

// There is no py::init, so Python code cannot construct a ScanIterator and gets one only from
// scans(). __iter__ returns the same object, so a second for loop over it carries on where the
// first left off.
void addIteratorClass(py::module_& module) {
    py::class_<ScanIterator>(module, "ScanIterator",
                             "The iterator Sensor.scans() returns: the stream's scans in order.")
        .def(
            "__iter__", [](ScanIterator& self) -> ScanIterator& { return self; },
            py::return_value_policy::reference)
        .def("__next__", &ScanIterator::next);
}

}  // namespace

void addSensorClass(py::module_& module) {
    // Must come before scans() is defined: pybind11 writes the signature into the help text at
    // that moment, and a class not yet registered would show under its C++ name.
    addIteratorClass(module);
    py::class_<PythonSensor> sensor(module, "Sensor", SENSOR_DOC);
    // The default is the library's constant, while SENSOR_DOC writes it out as 115200; the two
    // have to agree.
    sensor.def(py::init(&openSensor), py::arg("device"),
               py::arg("bit_rate") = Sensor::DEFAULT_BIT_RATE_BPS,
               "Opens the sensor at `device`; `bit_rate` in bit/s, for an RS-232 sensor.");
    sensor.def(
        "__enter__", [](PythonSensor& self) -> PythonSensor& { return self; },
        py::return_value_policy::reference, "Returns the sensor itself.");
    sensor.def(
        "__exit__",
        [](PythonSensor& self, const py::object& exceptionType, const py::object&,
           const py::object&) {
            // An exception on its way out is the one to see, not a failed close after it.
            if (!exceptionType.is_none()) {
                (void)self.closeQuietly();
                // False tells Python to let the exception go on; a true value would swallow it.
                return false;
            }
            // No exception is leaving the block here, so a failure to close may raise.
            self.close();
            return false;
        },
        py::arg("exc_type"), py::arg("exc_value"), py::arg("traceback"),
        "Closes the sensor: the stream stops, the link closes. A failure to close\n"
        "raises SensorError, unless another exception is already leaving the block.");
    sensor.def("close", &PythonSensor::close,
               "Stops the stream (laser off), waiting 0.3 s at most for the sensor to\n"
               "confirm, and closes the link; nothing when closed already. Closed even\n"
               "when it raises SensorError: STOP_UNANSWERED (the laser may still be on)\n"
               "or LINK_LOST (the link had gone).");
    sensor.def_property_readonly(
        "closed", [](PythonSensor& self) { return !self.isOpen(); },
        "True once closed: by close(), on leaving a with block, or by a failed start.");
    sensor.def(
        "start",
        [](PythonSensor& self, bool intensity, bool echoes) {
            self.start(contentOf(intensity, echoes));
        },
        py::arg("intensity") = false, py::arg("echoes") = false,
        "Starts the scan stream (laser on) unless it runs; blocks 0.4 s at most.\n"
        "Each step carries its distance; with intensity=True the strength of its\n"
        "return too (Scan.intensities), with echoes=True every echo\n"
        "(Scan.echoes). scans() and latest() start it themselves. A failed start\n"
        "closes the sensor, but for NOT_OFFERED (the sensor has no such command,\n"
        "or is of the class never asked): it stays open, no stream running.");
    sensor.def("stop", &PythonSensor::stop,
               "Stops the scan stream (laser off), waiting 0.3 s at most for the sensor\n"
               "to confirm; the link stays open, for info() or another stream.");
    sensor.def_property_readonly("streaming", &PythonSensor::isStreaming,
                                 "True while the scan stream runs.");
    sensor.def_property_readonly(
        "geometry", [](const PythonSensor& self) { return self.geometry(); },
        "The sensor's geometry (urg.Geometry), read when it was opened.");
    sensor.def_property_readonly("device", &deviceText, "The device as it was given.");
    sensor.def_property("time_offset_ns", &PythonSensor::timeOffsetNs,
                        &PythonSensor::setTimeOffsetNs, TIME_OFFSET_DOC);
    sensor.def("info", &PythonSensor::info, INFO_DOC);
    sensor.def("health", &PythonSensor::health, HEALTH_DOC);
    sensor.def(
        "scans",
        [](PythonSensor& self, bool intensity, bool echoes) {
            // The keywords count only when this call starts the stream. One that already runs
            // keeps the content it was started with, so scans(intensity=True) does not add
            // intensities to it; stop() it first.
            if (!self.isStreaming()) {
                self.start(contentOf(intensity, echoes));
            }
            // No scan is taken yet: the waiting begins with the first __next__, though the stream
            // already runs.
            return ScanIterator(self);
        },
        py::arg("intensity") = false, py::arg("echoes") = false, py::keep_alive<0, 1>(), SCANS_DOC);
    sensor.def(
        "latest",
        // Starting the stream itself, the wait ends with a scan or raises.
        [](PythonSensor& self) {
            // Dereferenced without a check, which holds only with WhenStopped::Start; with End the
            // result may be empty. latest() takes no keywords, so a program that wants intensities
            // or echoes calls start() with them first.
            return std::move(*self.take(true, PythonSensor::WhenStopped::Start));
        },
        LATEST_DOC);
    sensor.def("__repr__", &reprOf);
}

}  // namespace qrk::python
