// SPDX-License-Identifier: Apache-2.0
#include "ScanBinding.h"

#include <pybind11/numpy.h>

#include <chrono>
#include <string>

namespace qrk::python {

namespace py = pybind11;

namespace {

using std::chrono::nanoseconds;

// Publishes PythonScan, a library scan together with the geometry it was taken under, as a Python
// class. The readings, intensities and echoes come out as NumPy views of the scan's own vectors,
// with the Python scan as their base, while valid and points_m() compute new arrays each time. The
// views are writeable, so a value changed in ranges_mm also changes what those two give
// afterwards. They hold the vectors' addresses, so no vector may be resized or replaced once its
// scan has been handed to Python.
constexpr double METRES_PER_MM = 1e-3;
constexpr py::ssize_t POINT_COORDINATES = 2;  // x, y

constexpr char SCAN_DOC[] = R"(One complete scan of the sensor's stream.

ranges_mm holds one reading per step of the field, in millimetres, reading i
at angle Sensor.geometry.angles_rad[i]. Readings outside the geometry's
distance bounds are the sensor's error codes, as it sent them; valid marks
the others, and points_m() projects them.

Times: sensor_time_ms is the sensor's own clock; host_time_ns the moment the
scan was measured on this computer's wall clock (as time.time_ns()), as the
library estimates it from the stream, and host_monotonic_ns the same moment
on its monotonic clock (as time.monotonic_ns()); the true moment lies within
host_time_error_ns of them for 99 % of scans.)";

long long nanosecondsOf(nanoseconds duration) {
    return static_cast<long long>(duration.count());
}

// Serves the wall clock and the monotonic clock alike. Each counts from its own epoch, so a result
// from one cannot be compared with a result from the other. The cast brings clocks with another
// tick to nanoseconds.
template <typename TimePoint>
long long sinceEpochNs(TimePoint time) {
    return nanosecondsOf(std::chrono::duration_cast<nanoseconds>(time.time_since_epoch()));
}

// The readings where they are: the view keeps `self`, and so them, alive.
py::array_t<long> rangesOf(const py::object& self) {
    PythonScan& scan = self.cast<PythonScan&>();
    std::vector<long>& ranges = scan.scan.rangesMm;
    return py::array_t<long>(static_cast<py::ssize_t>(ranges.size()), ranges.data(), self);
}

// `values` where they are, `columns` a row: the view keeps `self` alive.
py::array_t<long> viewOf(const py::object& self, std::vector<long>& values, py::ssize_t columns) {
    // The values lie row after row: 12 values in 3 columns make 4 rows, and row i begins at value
    // 3 * i. An empty vector gives no rows but keeps its columns.
    const auto rows = static_cast<py::ssize_t>(values.size()) / columns;
    // A single column gets the shape (n,) and not (n, 1), so it lines up with ranges_mm in NumPy's
    // element-wise operations.
    if (columns == 1) {
        return py::array_t<long>(rows, values.data(), self);
    }
    return py::array_t<long>({rows, columns}, values.data(), self);
}

// Judges by the geometry stored with the scan, so the answer does not depend on what the sensor
// has been started with since. Unlike the views, the array owns its memory and is made anew at
// each access.
py::array_t<bool> validOf(const PythonScan& self) {
    const std::vector<long>& ranges = self.scan.rangesMm;
    py::array_t<bool> valid(static_cast<py::ssize_t>(ranges.size()));
    // This accessor leaves out the bounds check on each element; the array and the loop both take
    // their size from `ranges`, which keeps the index inside.
    auto out = valid.mutable_unchecked<1>();
    for (std::size_t index = 0; index < ranges.size(); ++index) {
        out(index) = self.geometry->isRange(ranges[index]);
    }
    return valid;
}

// The viewer's projection: x = r cos(angle) along the front, y = r sin(angle)
// to the left, for each valid reading in index order.
py::array_t<double> pointsOf(const PythonScan& self) {
    const std::vector<long>& ranges = self.scan.rangesMm;
    const ScanGeometry& geometry = *self.geometry;
    // A scan has exactly one reading per angle; the check keeps a bad index out.
    const std::size_t readings = std::min(ranges.size(), geometry.cosines().size());
    // The first pass counts the rows, since the array is allocated at its final size. Both passes
    // must use the same test and the same limit, or rows would be left unfilled or written past
    // the end.
    py::ssize_t count = 0;
    for (std::size_t index = 0; index < readings; ++index) {
        count += geometry.isRange(ranges[index]) ? 1 : 0;
    }
    // With no valid reading this is an array of 0 x 2, which still has its two columns for the
    // caller to index.
    py::array_t<double> points({count, POINT_COORDINATES});
    auto out = points.mutable_unchecked<2>();
    // Advances for valid readings only, so a row's number is not its reading's index: if reading 0
    // is an error code and reading 1 is valid, reading 1 lands in row 0.
    py::ssize_t row = 0;
    for (std::size_t index = 0; index < readings; ++index) {
        if (!geometry.isRange(ranges[index])) {
            continue;
        }
        // A reading of 2000 is 2.0 m. At angle 0 it gives the point (2, 0), straight ahead, and at
        // a quarter turn counter-clockwise (0, 2), to the left, but for rounding.
        const double rangeM = static_cast<double>(ranges[index]) * METRES_PER_MM;
        out(row, 0) = rangeM * geometry.cosines()[index];
        out(row, 1) = rangeM * geometry.sines()[index];
        ++row;
    }
    return points;
}

// Shows the number of readings and not their values, so the text stays short however large the
// scan is.
std::string reprOf(const PythonScan& self) {
    return "<urg.Scan sensor_time_ms=" +
           std::to_string(self.scan.sensorTime.time_since_epoch().count()) + ", " +
           std::to_string(self.scan.rangesMm.size()) +
           " readings, lost_before=" + std::to_string(self.scan.lostBefore) + ">";
}

}  // namespace

// Binds no constructor, so a Python program cannot make a Scan of its own, and each attribute is
// read-only: it can write into an array but not put another in its place.
void addScanClass(py::module_& module) {
    py::class_<PythonScan> scan(module, "Scan", SCAN_DOC);
    scan.def_property_readonly("ranges_mm", &rangesOf,
                               "One reading per step in millimetres, a NumPy int64 array of\n"
                               "Geometry.step_count: the scan's own memory, not a copy.");
    // The getters of views take the Python object, because the array needs it as its base. The
    // getters of plain numbers can do with the PythonScan itself.
    scan.def_property_readonly(
        "intensities",
        [](const py::object& self) {
            return viewOf(self, self.cast<PythonScan&>().scan.intensities, 1);
        },
        "The strength of each reading's return, beside ranges_mm: a NumPy int64\n"
        "array of the sensor's raw counts (no unit), the scan's own memory; empty\n"
        "unless the stream was started with intensity=True.");
    // Each row has room for MAX_ECHOES values, however many echoes came, so only the first
    // echo_counts[i] values of row i are measurements.
    scan.def_property_readonly(
        "echoes",
        [](const py::object& self) {
            return viewOf(self, self.cast<PythonScan&>().scan.echoRangesMm, Scan::MAX_ECHOES);
        },
        "Every echo of each reading in millimetres, nearest first: a NumPy int64\n"
        "array of readings x 3, the scan's own memory; echo_counts[i] of row i\n"
        "are echoes, the rest hold the fill value 0. Column 0 is ranges_mm.\n"
        "Empty (0 x 3) unless the stream was started with echoes=True.");
    scan.def_property_readonly(
        "echo_intensities",
        [](const py::object& self) {
            return viewOf(self, self.cast<PythonScan&>().scan.echoIntensities, Scan::MAX_ECHOES);
        },
        "The intensity of each echo, beside echoes (fill value 0); empty unless\n"
        "the stream was started with echoes=True and intensity=True.");
    // Built here because viewOf() takes vectors of long and the counts are single bytes. The base
    // is `self` again, so this too is a view and no copy.
    scan.def_property_readonly(
        "echo_counts",
        [](const py::object& self) {
            std::vector<std::uint8_t>& counts = self.cast<PythonScan&>().scan.echoCounts;
            return py::array_t<std::uint8_t>(static_cast<py::ssize_t>(counts.size()), counts.data(),
                                             self);
        },
        "The echoes of each reading, 1 to 3, a NumPy uint8 array; empty unless the\n"
        "stream was started with echoes=True.");
    // The count is passed on in the unit of the sensor's clock, without sinceEpochNs(), which
    // would turn it into nanoseconds.
    scan.def_property_readonly(
        "sensor_time_ms",
        [](const PythonScan& self) { return self.scan.sensorTime.time_since_epoch().count(); },
        "The sensor's clock when the scan began, in milliseconds: its 24-bit value\n"
        "plus 2**24 for every wrap since the stream started.");
    scan.def_property_readonly(
        "host_time_ns", [](const PythonScan& self) { return sinceEpochNs(self.scan.measuredAt); },
        "When the scan began, on this computer's wall clock: nanoseconds since the\n"
        "epoch, as time.time_ns(), estimated from the stream.");
    scan.def_property_readonly(
        "host_monotonic_ns",
        [](const PythonScan& self) { return sinceEpochNs(self.scan.measuredAtSteady); },
        "When the scan began, on this computer's monotonic clock, as\n"
        "time.monotonic_ns().");
    // A duration and not a moment, so it goes straight to nanosecondsOf(), with no epoch to count
    // from.
    scan.def_property_readonly(
        "host_time_error_ns",
        [](const PythonScan& self) { return nanosecondsOf(self.scan.measuredAtError); },
        "The bound of host_time_ns's error, in nanoseconds, for 99 % of scans; wide\n"
        "while the estimate learns, in a stream's first seconds.");
    scan.def_property_readonly(
        "arrival_time_ns",
        [](const PythonScan& self) { return sinceEpochNs(self.scan.arrivalSystem); },
        "When the scan's last byte arrived, on the wall clock (as\n"
        "time.time_ns()).");
    scan.def_property_readonly(
        "arrival_monotonic_ns",
        [](const PythonScan& self) { return sinceEpochNs(self.scan.arrivalSteady); },
        "When the scan's last byte arrived, on the monotonic clock (as\n"
        "time.monotonic_ns()).");
    scan.def_property_readonly(
        "lost_before", [](const PythonScan& self) { return self.scan.lostBefore; },
        "Scans of the stream lost right before this one, by the line, the sensor or\n"
        "a loop that fell behind: 0 while none is lost.");
    scan.def_property_readonly("valid", &validOf,
                               "A NumPy bool array beside ranges_mm: True where the reading is a\n"
                               "distance within the geometry's bounds.");
    // py::bytes copies the reply without decoding it. A plain std::string would become a Python
    // str, and the access would fail on a reply that is not valid UTF-8.
    scan.def_property_readonly(
        "reply", [](const PythonScan& self) { return py::bytes(self.scan.reply); },
        "The scan's reply as received (bytes), from its echo line to the empty line\n"
        "that ends it.");
    // Computes the points again at each call, so a loop that needs them more than once does better
    // to keep the array. The result has its own memory and does not keep the scan alive.
    scan.def("points_m", &pointsOf,
             "The valid readings seen from above in metres, as the viewer draws them:\n"
             "an N x 2 NumPy float64 array of (x, y), x = r cos(angle) along the\n"
             "sensor's front, y = r sin(angle) to its left, in reading order.");
    scan.def("__repr__", &reprOf);
}

}  // namespace qrk::python
