// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the sensor says about itself and how its link fares, as the Python
// dicts of Sensor.info() and Sensor.health(). Values from the sensor are its
// text as sent; keys are Python's style.

#include <pybind11/pybind11.h>

#include <urg/LinkHealth.h>
#include <urg/LinkInfo.h>
#include <urg/SensorInfo.h>

namespace qrk::python {

// vendor, product, firmware, protocol, serial_number, model.
pybind11::dict identityDict(const SensorIdentity& identity);
// Every named line of the parameter reply: {"DMIN": "20", ...}.
pybind11::dict parametersDict(const SensorIdentity& identity);
// laser, motor_speed, measurement_mode, bit_rate, sensor_time, status.
pybind11::dict statusDict(const SensorState& state);
// device, transport ("serial" or "tcp"), bit_rate_bps, found_at_bps.
pybind11::dict linkDict(const LinkInfo& link);
// bytes, scans, lost_scans, damaged_replies, last_damage, dropped_for_room,
// clock_drift_ppm.
pybind11::dict healthDict(const LinkHealth& health);

}  // namespace qrk::python
