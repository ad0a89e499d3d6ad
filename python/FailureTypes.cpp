// SPDX-License-Identifier: Apache-2.0
#include "FailureTypes.h"

#include <pybind11/eval.h>

#include "PythonText.h"

namespace qrk::python {

namespace py = pybind11;

namespace {

// Builds the Python enum and the exception that carry the library's failures, and raises that
// exception. nameOf is the one table behind both: failureDoc and addFailureTypes count upwards
// from the first cause after None and stop at the first value without a name, so the causes must
// be numbered without a gap, or those after it would be left out. addFailureTypes leaves the two
// Python types in failureEnum and sensorErrorType, where raiseSensorError finds them, so it has to
// run before the first failure is raised.
struct FailureName {
    const char* name;     // the enum member's, Python's style
    const char* meaning;  // a line for help(urg.Failure)
};

// Every cause but None, which is no failure. A cause added to qrk::Failure
// without a case here is a -Wswitch warning.
FailureName nameOf(Failure cause) {
    switch (cause) {
        case Failure::None:
            return {nullptr, nullptr};
        case Failure::BadDeviceName:
            return {"BAD_DEVICE_NAME", "the device is neither a path nor HOST[:PORT]"};
        case Failure::InterfaceMissing:
            return {"INTERFACE_MISSING", "a link-local IPv6 address without its interface"};
        case Failure::NoSuchDevice:
            return {"NO_SUCH_DEVICE", "nothing at the path, or no device behind it"};
        case Failure::PermissionDenied:
            return {"PERMISSION_DENIED", "the user may not open the port"};
        case Failure::InUse:
            return {"IN_USE", "another program holds the port"};
        case Failure::NotSerial:
            return {"NOT_SERIAL", "the path is no serial port"};
        case Failure::UnsupportedBitRate:
            return {"UNSUPPORTED_BIT_RATE", "the bit rate asked for is not one a port can run at"};
        case Failure::OpenFailed:
            return {"OPEN_FAILED", "the system refused to open or connect for another reason"};
        case Failure::NameNotResolved:
            return {"NAME_NOT_RESOLVED", "the host name does not resolve"};
        case Failure::ConnectionRefused:
            return {"CONNECTION_REFUSED", "nothing listens at the address"};
        case Failure::Unreachable:
            return {"UNREACHABLE", "no route to the sensor's network"};
        case Failure::ConnectTimedOut:
            return {"CONNECT_TIMED_OUT", "nothing answered the connection"};
        case Failure::NoReply:
            return {"NO_REPLY", "the port opened, but no sensor answered"};
        case Failure::NoValidReply:
            return {"NO_VALID_REPLY", "bytes came, but no reply in them"};
        case Failure::ClosedAtOnce:
            return {"CLOSED_AT_ONCE", "the network sensor closed the connection at once"};
        case Failure::StaleStream:
            return {"STALE_STREAM", "a stream an earlier program left running fills a slow line"};
        case Failure::NotScip2:
            return {"NOT_SCIP2", "the device answers, but not in SCIP 2.0"};
        case Failure::BadParameters:
            return {"BAD_PARAMETERS", "the sensor's parameters are unusable"};
        case Failure::StreamRefused:
            return {"STREAM_REFUSED", "the sensor refused to start scanning"};
        case Failure::LinkLost:
            return {"LINK_LOST", "the sensor was unplugged or closed the connection"};
        case Failure::PortShared:
            return {"PORT_SHARED", "another program reads the same serial port"};
        case Failure::NoScan:
            return {"NO_SCAN", "no scan came within four scan periods"};
        case Failure::NoValidScan:
            return {"NO_VALID_SCAN", "bytes kept coming, but no valid scan in them"};
        case Failure::NotConnected:
            return {"NOT_CONNECTED", "the sensor is closed (a failed start closes it too)"};
        case Failure::StopUnanswered:
            return {"STOP_UNANSWERED", "the sensor did not confirm that its laser is off"};
        case Failure::LineTooSlow:
            return {"LINE_TOO_SLOW", "the serial line is too slow for the sensor's scans"};
        case Failure::NotOffered:
            return {"NOT_OFFERED", "the sensor sends no intensity or echoes of the kind asked for"};
    }
    // Reached for a number past the last cause. The counting loops below rely on it: the null name
    // is how they find the end.
    return {nullptr, nullptr};
}

// None has a null name as well, so a loop that began with it would end at once with no members.
constexpr int FIRST_CAUSE = static_cast<int>(Failure::None) + 1;

// Made once at import and never freed: the module lives as long as Python.
PyObject* failureEnum = nullptr;
// Null until addFailureTypes has run, like failureEnum.
PyObject* sensorErrorType = nullptr;

// __reduce__ is there for pickle and copy: the inherited one would rebuild the error from its
// args, which hold the message alone, and __init__ would then lack its cause.
constexpr char SENSOR_ERROR_SOURCE[] = R"(
class SensorError(OSError):
    """A step of the sensor failed.

    str(error) is the library's one line for the user: the device, the cause
    and, where there is one, the fix. error.cause is the urg.Failure member
    that names the cause, for a program that acts on it.
    """

    def __init__(self, message, cause):
        super().__init__(message)
        self.cause = cause

    def __reduce__(self):
        return (type(self), (str(self), self.cause))
)";

// One line a cause under a heading, in the order of the numbers, as in "IN_USE: another program
// holds the port". It takes the same steps as the loop in addFailureTypes, so the text and the
// members agree.
std::string failureDoc() {
    std::string doc = "Why a step of the sensor failed: the cause a urg.SensorError carries.\n\n";
    for (int value = FIRST_CAUSE;; ++value) {
        const FailureName named = nameOf(static_cast<Failure>(value));
        if (named.name == nullptr) {
            break;
        }
        doc += std::string(named.name) + ": " + named.meaning + "\n";
    }
    return doc;
}

}  // namespace

void addFailureTypes(py::module_& module) {
    py::list members;
    for (int value = FIRST_CAUSE;; ++value) {
        const FailureName named = nameOf(static_cast<Failure>(value));
        if (named.name == nullptr) {
            break;
        }
        members.append(py::make_tuple(named.name, value));
    }
    // Enum's call form takes the (name, value) pairs and gives each member the number of its C++
    // cause, by which raiseSensorError looks it up. The module's name goes along because pickle
    // finds the class again through it.
    py::object failure = py::module_::import("enum").attr("Enum")(
        "Failure", members, py::arg("module") = module.attr("__name__"));
    failure.attr("__doc__") = failureDoc();
    module.attr("Failure") = failure;
    // The extra reference is never given back, so the raw pointer stays valid after the local
    // object is gone, even if a program deletes the module's attribute.
    failureEnum = failure.inc_ref().ptr();

    // A class takes its __module__ from the __name__ of the globals it is defined in, so the scope
    // needs the module's name for tracebacks and pickle to show and find SensorError there.
    py::dict scope;
    scope["__name__"] = module.attr("__name__");
    py::exec(SENSOR_ERROR_SOURCE, scope);
    py::object sensorError = scope["SensorError"];
    module.attr("SensorError") = sensorError;
    sensorErrorType = sensorError.inc_ref().ptr();
}

void raiseSensorError(Failure cause, const std::string& text) {
    py::handle errorType(sensorErrorType);
    // Calling the enum with a number looks up the member with that value. None has no member, so
    // passing it would raise Python's ValueError here instead of a SensorError.
    py::object member = py::handle(failureEnum)(static_cast<int>(cause));
    py::object error = errorType(textOf(text), member);
    // The error is set as a finished instance, with its cause already attached. This has to come
    // before the throw, since error_already_set picks up the Python error that is pending when it
    // is constructed.
    PyErr_SetObject(errorType.ptr(), error.ptr());
    throw py::error_already_set();
}

}  // namespace qrk::python
