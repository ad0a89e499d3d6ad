// SPDX-License-Identifier: Apache-2.0
#include "DiagnosticArrayMessage.h"

#include "CdrWriter.h"
#include "Ros2Header.h"
#include "Ros2Schema.h"

namespace qrk {

namespace {

constexpr char DIAGNOSTIC_ARRAY_MSG[] = R"(# The statuses of some devices at one time.

std_msgs/Header header     # stamp: when they were taken
DiagnosticStatus[] status
)";

constexpr char DIAGNOSTIC_STATUS_MSG[] = R"(# How one device, or one part of it, stands.

byte OK=0
byte WARN=1
byte ERROR=2
byte STALE=3

byte level          # one of the above
string name         # what the status is about
string message      # how it stands, in a line
string hardware_id  # the device's own identity
KeyValue[] values   # the figures behind it
)";

constexpr char KEY_VALUE_MSG[] = R"(# A named value of a status, as text.

string key
string value
)";

}  // namespace

const std::string& diagnosticArraySchemaText() {
    static const std::string TEXT = ros2msgSchemaText(
        DIAGNOSTIC_ARRAY_MSG, {HEADER_DEFINITION,
                               TIME_DEFINITION,
                               {"diagnostic_msgs/DiagnosticStatus", DIAGNOSTIC_STATUS_MSG},
                               {"diagnostic_msgs/KeyValue", KEY_VALUE_MSG}});
    return TEXT;
}

BasicResult<Done, DiagnosticArrayFailure> encodeDiagnosticArray(
    WallTimeNs stamp, const std::vector<DiagnosticStatus>& statuses,
    std::vector<std::uint8_t>& out) {
    if (!headerHolds(stamp)) {
        return failed(DiagnosticArrayFailure::StampOutOfRange,
                      std::to_string(stamp.time_since_epoch().count()));
    }
    CdrWriter cdr(out);
    writeHeader(cdr, stamp, "");
    cdr.sequenceLength(static_cast<std::uint32_t>(statuses.size()));
    for (const DiagnosticStatus& status : statuses) {
        cdr.uint8(static_cast<std::uint8_t>(status.level));
        cdr.string(status.name);
        cdr.string(status.message);
        cdr.string(status.hardwareId);
        cdr.sequenceLength(static_cast<std::uint32_t>(status.values.size()));
        for (const auto& [key, value] : status.values) {
            cdr.string(key);
            cdr.string(value);
        }
    }
    return Done{};
}

}  // namespace qrk
