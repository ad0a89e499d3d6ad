// SPDX-License-Identifier: Apache-2.0
#pragma once

// The link's health (HealthMessage.h) as a diagnostic status, the form
// robot tools watch on /diagnostics. Its level:
//   ERROR  the stream is lost (link lost, or no more scans);
//   WARN   scans were lost, replies damaged or scans dropped: the events
//          that count them, and a tick when any of those counts rose since
//          the tick before;
//   OK     otherwise.
// The values: event, state, elapsed_s, the link's counts (healthCountsText)
// and the event's count, sensor_time_ms and detail where it has them. Pure.

#include <cstdint>
#include <string>
#include <vector>

#include "DiagnosticArrayMessage.h"
#include "HealthMessage.h"

namespace qrk::record {

// The recorder's name for the status of its sensor's link.
inline constexpr char LINK_STATUS_NAME[] = "urg-record: sensor link";

DiagnosticLevel linkLevel(const HealthNote& note);

// `name` says whose link it is ("urg-record: sensor link"); `hardwareId`
// is the sensor's serial number.
DiagnosticStatus linkStatus(const HealthNote& note, const std::string& name,
                            const std::string& hardwareId);

// Replaces `out` with the DiagnosticArray of that one status, stamped
// `stamp`; fails as encodeDiagnosticArray.
BasicResult<Done, DiagnosticArrayFailure> encodeLinkDiagnostics(const HealthNote& note,
                                                                const std::string& name,
                                                                const std::string& hardwareId,
                                                                WallTimeNs stamp,
                                                                std::vector<std::uint8_t>& out);

}  // namespace qrk::record
