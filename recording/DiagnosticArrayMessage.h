// SPDX-License-Identifier: Apache-2.0
#pragma once

// Statuses of a device as a ROS 2 diagnostic_msgs/msg/DiagnosticArray in
// CDR: what robot tools read from /diagnostics (a monitor shows each status
// by its name, the latest one). Pure: no I/O.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BasicResult.h"
#include "WallTime.h"

namespace qrk {

inline constexpr char DIAGNOSTIC_ARRAY_SCHEMA_NAME[] = "diagnostic_msgs/msg/DiagnosticArray";

// DiagnosticStatus's levels, as its constants number them.
enum class DiagnosticLevel : std::uint8_t { Ok = 0, Warn = 1, Error = 2, Stale = 3 };

struct DiagnosticStatus {
    DiagnosticLevel level = DiagnosticLevel::Ok;
    std::string name;        // what it is about, e.g. "urg-record: sensor link"
    std::string message;     // one line: how it stands
    std::string hardwareId;  // the device's own identity, e.g. its serial number
    std::vector<std::pair<std::string, std::string>> values;  // key, value
};

// The schema's data: DiagnosticArray's .msg text, then std_msgs/Header,
// builtin_interfaces/Time, diagnostic_msgs/DiagnosticStatus and
// diagnostic_msgs/KeyValue (Ros2MessageText.h).
const std::string& diagnosticArraySchemaText();

enum class DiagnosticArrayFailure {
    None,
    StampOutOfRange,  // detail: the stamp in ns; before 1970 or past the header's 32-bit seconds
};

// Replaces `out` with the message: the header's stamp `stamp`, its frame
// empty (a status belongs to no frame), then `statuses` in order.
BasicResult<Done, DiagnosticArrayFailure> encodeDiagnosticArray(
    WallTimeNs stamp, const std::vector<DiagnosticStatus>& statuses,
    std::vector<std::uint8_t>& out);

}  // namespace qrk
