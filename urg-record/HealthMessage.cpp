// SPDX-License-Identifier: Apache-2.0
#include "HealthMessage.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "LinkHealthJson.h"

namespace qrk::record {

// Builds health notes and writes them out, as JSON for the health channel and as text for other
// records. healthMessage and healthCountsText both start from linkHealthJson, so the two forms
// share their field names. The event and state names written here must agree with the enums in the
// schema text, which describes what healthMessage produces.
HealthNote healthNote(HealthEvent event, StreamState state, double atS, const LinkHealth& health,
                      std::uint64_t count) {
    HealthNote note;
    note.event = event;
    note.state = state;
    note.elapsedS = atS;
    note.health = health;
    note.count = count;
    return note;
}

using nlohmann::json;

// Decides whether healthMessage and linkStatus give a count, and whether linkLevel warns. A new
// event that counts something has to be added here as well as to the enum.
bool eventCounts(HealthEvent event) {
    return event == HealthEvent::LostScans || event == HealthEvent::DamagedReply ||
           event == HealthEvent::DroppedForRoom;
}

// End leaves the switch for the return at the bottom, which also gives a value outside the enum a
// name. There is no default case, so a compiler can point out an event that was left out.
const char* healthEventName(HealthEvent event) {
    switch (event) {
        case HealthEvent::Tick:
            return "tick";
        case HealthEvent::LostScans:
            return "lost_scans";
        case HealthEvent::DamagedReply:
            return "damaged_reply";
        case HealthEvent::DroppedForRoom:
            return "dropped_for_room";
        case HealthEvent::LinkLost:
            return "link_lost";
        case HealthEvent::NoScans:
            return "no_scans";
        case HealthEvent::End:
            break;
    }
    return "end";
}

const char* streamStateName(StreamState state) {
    switch (state) {
        case StreamState::Streaming:
            return "streaming";
        case StreamState::LinkLost:
            return "link_lost";
        case StreamState::NoScans:
            return "no_scans";
        case StreamState::Stopped:
            break;
    }
    return "stopped";
}

namespace {

// Seconds to the microsecond, so that the text stays short.
constexpr double MICROSECONDS_PER_SECOND = 1e6;
// 1.23456789 becomes 1234567.89, rounds to 1234568 and comes back as 1.234568.
double roundedSeconds(double seconds) {
    return std::round(seconds * MICROSECONDS_PER_SECOND) / MICROSECONDS_PER_SECOND;
}

// Additional properties are forbidden, so a field that linkHealthJson or healthMessage gains must
// be added here too, or the messages no longer match their schema. count, sensor_time_ms and
// detail are not required, because healthMessage leaves them out where they do not apply.
const char* const SCHEMA_TEXT = R"({
  "$schema": "http://json-schema.org/draft-07/schema#",
  "title": "urg/LinkHealth",
  "description": "How the sensor's scan stream fares, counted from its start: a message about once a second (tick), one for each event as it happens, and one as a file closes (end).",
  "type": "object",
  "properties": {
    "event": {"enum": ["tick", "lost_scans", "damaged_reply", "dropped_for_room", "link_lost", "no_scans", "end"]},
    "state": {"enum": ["streaming", "link_lost", "no_scans", "stopped"]},
    "elapsed_s": {"type": "number", "minimum": 0, "description": "seconds since the stream started"},
    "bytes": {"type": "integer", "minimum": 0, "description": "bytes received"},
    "scans": {"type": "integer", "minimum": 0, "description": "scans received whole"},
    "lost_scans": {"type": "integer", "minimum": 0, "description": "scans that never arrived, from the gaps between stamps"},
    "damaged_replies": {"type": "integer", "minimum": 0, "description": "replies dropped as damaged"},
    "last_damage": {"type": "string", "description": "why the last damaged reply was dropped; empty when none was"},
    "dropped_for_room": {"type": "integer", "minimum": 0, "description": "scans received whole that the recorder fell too far behind to take"},
    "clock_drift_ppm": {"type": "number", "description": "the sensor clock's rate against the host's, parts per million; 0 until fitted"},
    "count": {"type": "integer", "minimum": 0, "description": "lost_scans, damaged_reply, dropped_for_room: how many this event counts"},
    "sensor_time_ms": {"type": "integer", "minimum": 0, "description": "lost_scans: the sensor time of the scan after the gap"},
    "detail": {"type": "string", "description": "link_lost, no_scans, end: the one-line text of why"}
  },
  "required": ["event", "state", "elapsed_s", "bytes", "scans", "lost_scans", "damaged_replies", "last_damage", "dropped_for_room", "clock_drift_ppm"],
  "additionalProperties": false
}
)";

}  // namespace

std::string healthMessage(const HealthNote& note) {
    json message = programs::linkHealthJson(note.health);
    message["event"] = healthEventName(note.event);
    message["state"] = streamStateName(note.state);
    message["elapsed_s"] = roundedSeconds(note.elapsedS);
    if (eventCounts(note.event)) {
        message["count"] = note.count;
    }
    // The schema sets a minimum of 0, so the -1 of an unset time must not be written.
    if (note.event == HealthEvent::LostScans && note.sensorTimeMs >= 0) {
        message["sensor_time_ms"] = note.sensorTimeMs;
    }
    if (!note.detail.empty()) {
        message["detail"] = note.detail;
    }
    // An indent of -1 keeps the object on one line, and false leaves characters beyond ASCII as
    // they are. The default error handler would throw on bytes that are not UTF-8, which the
    // damage text or the detail may hold.
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

const std::string& healthSchemaText() {
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::string text = SCHEMA_TEXT;
    return text;
}

mcap::StringMap healthCountsText(const LinkHealth& health) {
    mcap::StringMap counts;
    const json fields = programs::linkHealthJson(health);
    for (auto field = fields.begin(); field != fields.end(); ++field) {
        // Strings are taken by value, since dump() would put quotes and escapes around them.
        if (field->is_string()) {
            counts[field.key()] = field->get<std::string>();
        } else if (field->is_number_float()) {
            // Three decimals, as in secondsText: a drift of 12.34567 becomes "12.346". The
            // integers below go through dump(), which gives their plain digits.
            char number[32];
            std::snprintf(number, sizeof number, "%.3f", field->get<double>());
            counts[field.key()] = number;
        } else {
            counts[field.key()] = field->dump();
        }
    }
    return counts;
}

std::string secondsText(double seconds) {
    char text[32];
    // 2.5 becomes "2.500"; the size given to snprintf cuts a longer text short instead of
    // overrunning the buffer.
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

}  // namespace qrk::record
