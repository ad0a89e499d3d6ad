// SPDX-License-Identifier: Apache-2.0
#pragma once

// The lines urg-info prints for a sensor's report: "Name: value", one fact a
// line, names that stay the same from run to run so that scripts can pick
// them out.

#include <string>
#include <vector>

#include <urg/Geometry.h>
#include <urg/LinkInfo.h>
#include <urg/SensorInfo.h>

namespace qrk::info {

// What urg-info has to tell of a sensor.
struct InfoReport {
    SensorIdentity identity;
    SensorState state;
    Geometry geometry;
    LinkInfo link;
};

// What follows a value whose line came with a wrong sum: it is shown all the
// same, since some units send such lines.
constexpr char WRONG_SUM_MARK[] = " (sum wrong)";
// The value of a field the sensor did not send.
constexpr char NOT_SENT[] = "(not sent)";

// The report's lines, in this order:
//   VV: Vendor, Product, Firmware, Protocol, Serial number;
//   PP: Model, Distance range, Angular resolution, Measurable steps, Scan rate,
//       Streams (what the class offers: Geometry::offersDistancesOnly());
//   II: Laser, Motor speed, Measurement mode, Sensor bit rate, Sensor time,
//       Status;
//   the link: Device, Transport, Link bit rate.
// VV and II values stand as the sensor sent them, "<-" comments included;
// PP's are worked out from its checked geometry, with units. A field of a
// reply that none of these names covers follows its group under the sensor's
// own name ("UDST: ..."), a line with no name as "VV line: ..."; II's model
// is left out, PP's stands for it. A line whose fields came with a wrong sum
// ends in WRONG_SUM_MARK.
std::vector<std::string> reportLines(const InfoReport& report);

}  // namespace qrk::info
