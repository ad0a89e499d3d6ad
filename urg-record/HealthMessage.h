// SPDX-License-Identifier: Apache-2.0
#pragma once

// The messages of the link's health channel: one JSON object each, the
// link's counts (qrk::LinkHealth) with the time and the stream's state, and
// what happened when a message is about an event. Its schema, in JSON
// Schema, is the channel's; the same counts, as text, are the "session"
// metadata's.

#include <cstdint>
#include <string>

#include <urg/LinkHealth.h>

#include "McapRecords.h"

namespace qrk::record {

// Why a message was written ("event" in it).
enum class HealthEvent {
    Tick,            // "tick": about once a second
    LostScans,       // "lost_scans": a gap in the stamps; count = the scans missing
    DamagedReply,    // "damaged_reply": count = replies dropped since the last message
    DroppedForRoom,  // "dropped_for_room": the recorder fell behind; count = scans dropped
    LinkLost,        // "link_lost": detail = the library's text
    NoScans,         // "no_scans": the sensor stopped sending; detail = the library's text
    End,             // "end": the file closes; detail = why
};

// How the stream stands ("state"): "streaming", "link_lost", "no_scans" or
// "stopped" (the recorder has stopped it).
enum class StreamState { Streaming, LinkLost, NoScans, Stopped };

struct HealthNote {
    HealthEvent event = HealthEvent::Tick;
    StreamState state = StreamState::Streaming;
    double elapsedS = 0;  // since the stream started
    LinkHealth health;
    std::uint64_t count = 0;  // for the events that count something; else left out
    long sensorTimeMs = -1;   // lost scans: the sensor time of the scan after the gap
    std::string detail;       // left out when empty
    // For a tick: the counts at the tick before (none yet: zeros), to tell
    // what was lost or damaged in between.
    LinkHealth previousTick;
};

// A note of `event` with the stream `state`, `atS` seconds into it, and the
// link's `health`; `count` for the events that count something.
HealthNote healthNote(HealthEvent event, StreamState state, double atS, const LinkHealth& health,
                      std::uint64_t count = 0);

// Whether messages of `event` count something (lost, damaged or dropped).
bool eventCounts(HealthEvent event);

// The names of the events and states above, as the messages give them.
const char* healthEventName(HealthEvent event);
const char* streamStateName(StreamState state);

// The message: a JSON object on one line, UTF-8 (bytes of the sensor's that
// are not become U+FFFD).
std::string healthMessage(const HealthNote& note);

// The channel's schema: a JSON Schema (draft-07) of the messages.
const std::string& healthSchemaText();

// The counts of `health` as text, under the names the messages give them:
// bytes, scans, lost_scans, damaged_replies, last_damage, dropped_for_room,
// clock_drift_ppm.
mcap::StringMap healthCountsText(const LinkHealth& health);

// Seconds as the recording's texts give them: three decimals.
std::string secondsText(double seconds);

}  // namespace qrk::record
