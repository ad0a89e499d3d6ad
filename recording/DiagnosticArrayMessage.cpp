// SPDX-License-Identifier: Apache-2.0
#include "DiagnosticArrayMessage.h"

#include "CdrWriter.h"
#include "Ros2MessageText.h"
#include "RosTime.h"

namespace qrk {

namespace {

// This text is output: it goes into the schema as it stands, its own remarks included.
// encodeDiagnosticArray() writes the fields in the order given here.
constexpr char DIAGNOSTIC_ARRAY_MSG[] = R"(# The statuses of some devices at one time.

std_msgs/Header header     # stamp: when they were taken
DiagnosticStatus[] status
)";

// The level constants match DiagnosticLevel, whose value is cast straight to the byte.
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
    // Put together on the first call and kept, so the returned reference stays valid for later
    // callers.
    static const std::string TEXT =
        std::string(DIAGNOSTIC_ARRAY_MSG) + schemaDependency(HEADER_TYPE, headerMessageText()) +
        schemaDependency(TIME_TYPE, timeMessageText()) +
        schemaDependency("diagnostic_msgs/DiagnosticStatus", DIAGNOSTIC_STATUS_MSG) +
        schemaDependency("diagnostic_msgs/KeyValue", KEY_VALUE_MSG);
    return TEXT;
}

BasicResult<Done, DiagnosticArrayFailure> encodeDiagnosticArray(
    WallTimeNs stamp, const std::vector<DiagnosticStatus>& statuses,
    std::vector<std::uint8_t>& out) {
    // Converted before the CdrWriter exists, since constructing that empties `out`: a stamp out of
    // range leaves `out` as it was.
    const std::optional<RosTime> stampTime = rosTime(stamp);
    if (!stampTime) {
        return failed(DiagnosticArrayFailure::StampOutOfRange,
                      std::to_string(stamp.time_since_epoch().count()));
    }
    CdrWriter cdr(out);
    cdr.int32(stampTime->sec);
    cdr.uint32(stampTime->nanosec);
    cdr.string("");  // frame_id
    cdr.sequenceLength(static_cast<std::uint32_t>(statuses.size()));
    // CDR carries no field names, so a reader relies on this order alone. After the single byte of
    // the level, padding brings the name's length to a multiple of 4.
    for (const DiagnosticStatus& status : statuses) {
        cdr.uint8(static_cast<std::uint8_t>(status.level));
        cdr.string(status.name);
        cdr.string(status.message);
        cdr.string(status.hardwareId);
        // Written even when there are no values: the count of 0 tells the reader that the next
        // status follows.
        cdr.sequenceLength(static_cast<std::uint32_t>(status.values.size()));
        for (const auto& [key, value] : status.values) {
            cdr.string(key);
            cdr.string(value);
        }
    }
    return Done{};
}

}  // namespace qrk
