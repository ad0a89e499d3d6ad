// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a sensor's PP reply says about it: its fields' names, and the numbers
// they give (the range bounds, the steps of its field, its motor speed).

#include <urg/Geometry.h>

namespace qrk::scip {

// The names of the PP reply's fields, in the order the reply lists them.
constexpr char MODEL_FIELD[] = "MODL";  // also in the II reply
constexpr char MIN_DISTANCE_FIELD[] = "DMIN";
constexpr char MAX_DISTANCE_FIELD[] = "DMAX";
constexpr char STEPS_PER_TURN_FIELD[] = "ARES";
constexpr char FIRST_STEP_FIELD[] = "AMIN";
constexpr char LAST_STEP_FIELD[] = "AMAX";
constexpr char FRONT_STEP_FIELD[] = "AFRT";
constexpr char MOTOR_SPEED_FIELD[] = "SCAN";

// The motor speeds (SCAN) a sensor can have, in turns a minute, with room on
// both sides of every unit of the kind (600 to 3000 rpm): slower, and a
// silent sensor would be waited for minutes, as every wait for a scan is a
// few scan periods; faster, and a scan period would be shorter than any of
// its replies can cross a line. A value outside is no sensor's, and a
// period from it none to play.
constexpr long SLOWEST_MOTOR_RPM = 60;
constexpr long FASTEST_MOTOR_RPM = 6000;

// The numbers of a PP reply: the library's public geometry, which the
// library reads from a PP reply and checks, and the simulated sensor's
// models state and send.
using SensorParameters = Geometry;

}  // namespace qrk::scip
