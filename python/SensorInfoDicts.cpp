// SPDX-License-Identifier: Apache-2.0
#include "SensorInfoDicts.h"

#include "LinkHealthJson.h"
#include "PythonText.h"
#include "TransportName.h"

namespace qrk::python {

namespace py = pybind11;

// Copies the library's plain structs into new Python dicts, one function for each struct or part
// of one. Text passes through textOf() on its way, while counts and rates go in as numbers. The
// key strings are what Python programs look up, so renaming one breaks them.
py::dict identityDict(const SensorIdentity& identity) {
    py::dict dict;
    dict["vendor"] = textOf(identity.vendor);
    dict["product"] = textOf(identity.product);
    dict["firmware"] = textOf(identity.firmware);
    dict["protocol"] = textOf(identity.protocol);
    dict["serial_number"] = textOf(identity.serialNumber);
    dict["model"] = textOf(identity.model);
    return dict;
}

py::dict parametersDict(const SensorIdentity& identity) {
    py::dict dict;
    // A name that occurs twice keeps the value of its last line, since the later assignment
    // replaces the earlier one.
    for (const SensorField& field : identity.parameterFields) {
        // A line without a name has no key to stand under and is left out.
        if (!field.name.empty()) {
            dict[textOf(field.name)] = textOf(field.value);
        }
    }
    return dict;
}

py::dict statusDict(const SensorState& state) {
    py::dict dict;
    dict["laser"] = textOf(state.laser);
    dict["motor_speed"] = textOf(state.motorSpeed);
    dict["measurement_mode"] = textOf(state.measurementMode);
    dict["bit_rate"] = textOf(state.bitRate);
    dict["sensor_time"] = textOf(state.sensorTime);
    dict["status"] = textOf(state.status);
    return dict;
}

py::dict linkDict(const LinkInfo& link) {
    py::dict dict;
    dict["device"] = textOf(link.device);
    dict["transport"] = programs::transportName(link.transport);
    dict["bit_rate_bps"] = link.bitRateBps;
    dict["found_at_bps"] = link.foundAtBps;
    return dict;
}

py::dict healthDict(const LinkHealth& health) {
    py::dict dict;
    // Each table row pairs a key with a pointer to a LinkHealth member, so a count added to the
    // table appears here without a change to this loop.
    for (const programs::LinkHealthCount& count : programs::LINK_HEALTH_COUNTS) {
        dict[count.name] = health.*count.member;
    }
    // Set apart from the table's counts because it is text and needs textOf().
    dict[programs::LINK_HEALTH_LAST_DAMAGE] = textOf(health.lastDamage);
    dict[programs::LINK_HEALTH_CLOCK_DRIFT] = health.clockDriftPpm;
    return dict;
}

}  // namespace qrk::python
