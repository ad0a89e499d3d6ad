// SPDX-License-Identifier: Apache-2.0
#include "GeometryBinding.h"

#include <pybind11/numpy.h>

#include <chrono>
#include <memory>
#include <string>

#include "ScanGeometry.h"

namespace qrk::python {

namespace py = pybind11;

namespace {

using Seconds = std::chrono::duration<double>;

// Publishes ScanGeometry to Python as a class of read-only properties. The plain numbers go
// through one helper, which takes the Geometry out of the ScanGeometry and hands it to a small
// reader. angles_rad is bound by itself, because its array needs the Python object as its owner.
// No constructor is bound, so Python code gets its instances from C++ and cannot make one.
constexpr char GEOMETRY_DOC[] = R"(The sensor's geometry, as its parameters give it.

Read from the sensor when it is opened (Sensor.geometry); it does not change
while the sensor stays open, but for its angles on an RS-232 line too slow
for every tenth scan, where the stream groups neighbouring steps into one
reading and angles_rad has one angle a reading, its group's middle, from the
stream's start on. Reading i of a scan is at angle angles_rad[i]:
0 straight ahead, counter-clockwise positive seen from above. A reading is a
distance when min_distance_mm <= r <= max_distance_mm; others are the
sensor's error codes.)";

// A view of the shared angles that keeps `self` alive: read-only, since every
// scan of the sensor shares them.
py::array_t<double> anglesOf(const py::object& self) {
    const ScanGeometry& geometry = self.cast<const ScanGeometry&>();
    const std::vector<double>& angles = geometry.anglesRad();
    // With `self` as its base the array uses the vector's memory in place; without a base,
    // pybind11 would copy the angles.
    py::array_t<double> view(static_cast<py::ssize_t>(angles.size()), angles.data(), self);
    // The const of the C++ vector does not carry over: an array over a base that is no array
    // itself starts out writeable, so the flag has to be cleared here.
    view.attr("flags").attr("writeable") = false;
    return view;
}

std::string reprOf(const ScanGeometry& scanGeometry) {
    const Geometry& geometry = scanGeometry.geometry();
    return "<urg.Geometry " + std::to_string(geometry.stepCount()) + " steps, " +
           std::to_string(geometry.minDistanceMm) + " to " +
           std::to_string(geometry.maxDistanceMm) + " mm, " + std::to_string(geometry.motorRpm) +
           " rpm>";
}

}  // namespace

void addGeometryClass(py::module_& module) {
    using Bound = py::class_<ScanGeometry, std::shared_ptr<ScanGeometry>>;
    // The holder is a shared_ptr because PythonSensor keeps its geometry in one. A Python
    // reference then keeps the old geometry alive when a start puts another in its place.
    Bound geometry(module, "Geometry", GEOMETRY_DOC);
    // `geometry` may be captured by reference, as the helper is used only within this function.
    // `read` is copied into the getter, which lives on after it.
    auto field = [&geometry](const char* name, auto read, const char* doc) {
        geometry.def_property_readonly(
            name, [read](const ScanGeometry& self) { return read(self.geometry()); }, doc);
    };
    field(
        "step_count", [](const Geometry& g) { return g.stepCount(); },
        "Readings in a scan: every step from first_step to last_step.");
    // Without a positive number of steps in a turn there is no angle between two of them: the
    // property gives 0.0 and angularResolutionRad() is not called.
    field(
        "angular_resolution_rad",
        [](const Geometry& g) { return g.stepsPerTurn > 0 ? g.angularResolutionRad() : 0.0; },
        "The angle between two steps, in radians.");
    // The conversion to a floating-point duration keeps the fraction: a period of 25 ms reads as
    // 0.025.
    field(
        "scan_period_s", [](const Geometry& g) { return Seconds(g.scanPeriod()).count(); },
        "One turn of the mirror, one scan, in seconds.");
    field(
        "min_distance_mm", [](const Geometry& g) { return g.minDistanceMm; },
        "The shortest distance; a reading below it is an error code.");
    field(
        "max_distance_mm", [](const Geometry& g) { return g.maxDistanceMm; },
        "The longest distance; a reading above it is no distance either.");
    field(
        "steps_per_turn", [](const Geometry& g) { return g.stepsPerTurn; },
        "Steps in a full 360 degrees.");
    field(
        "first_step", [](const Geometry& g) { return g.firstStep; },
        "The first step of the measurable field: reading 0.");
    field(
        "last_step", [](const Geometry& g) { return g.lastStep; },
        "The last step of the measurable field.");
    field(
        "front_step", [](const Geometry& g) { return g.frontStep; },
        "The step straight ahead, at angle 0.");
    field(
        "motor_rpm", [](const Geometry& g) { return g.motorRpm; },
        "Turns of the mirror a minute, one scan each.");
    geometry.def_property_readonly("angles_rad", &anglesOf,
                                   "The angle of every reading in radians, a read-only NumPy\n"
                                   "array of step_count floats.");
    geometry.def("__repr__", &reprOf);
}

}  // namespace qrk::python
