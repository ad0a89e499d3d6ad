// SPDX-License-Identifier: Apache-2.0
#include "HealthDiagnostics.h"

namespace qrk::record {

namespace {

// Turns a health note into a diagnostic status with a level, a one-line message and a list of
// values. linkStatus puts the three together from linkLevel, linkMessage and the counts, and
// encodeLinkDiagnostics encodes the result as an array of one. For a tick, both the level and the
// message rest on troubleSince, so a warning raised by risen counts comes with a text that names
// them.
std::string counted(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "2 scans lost, 1 reply damaged": what rose from `before` to `now`.
std::string troubleSince(const LinkHealth& before, const LinkHealth& now) {
    struct Count {
        std::uint64_t LinkHealth::*member;
        const char* one;
        const char* many;
    };
    // The order here is the order in the text. A count added to this table also makes ticks warn
    // when it rises.
    constexpr Count COUNTS[] = {
        {&LinkHealth::lostScans, "scan lost", "scans lost"},
        {&LinkHealth::damagedReplies, "reply damaged", "replies damaged"},
        {&LinkHealth::droppedForRoom, "scan dropped", "scans dropped"},
    };
    std::string text;
    for (const Count& count : COUNTS) {
        // The counts are unsigned: comparing first keeps a count that fell from wrapping round to
        // a huge difference. With 5 lost before and 7 now, the text is "2 scans lost".
        if (now.*count.member > before.*count.member) {
            text += (text.empty() ? "" : ", ") +
                    counted(now.*count.member - before.*count.member, count.one, count.many);
        }
    }
    return text;
}

std::string withDetail(const char* what, const std::string& detail) {
    return detail.empty() ? what : std::string(what) + ": " + detail;
}

std::string linkMessage(const HealthNote& note) {
    switch (note.event) {
        case HealthEvent::Tick: {
            // A quiet tick falls through to the name of the stream's state, such as "streaming".
            const std::string trouble = troubleSince(note.previousTick, note.health);
            if (!trouble.empty()) {
                return trouble + " since the last status";
            }
            return streamStateName(note.state);
        }
        case HealthEvent::LostScans:
            return counted(note.count, "scan lost", "scans lost");
        case HealthEvent::DamagedReply:
            // The temporary string behind c_str() lives until the whole return expression is done,
            // so the pointer holds throughout the call.
            return withDetail(
                counted(note.count, "damaged reply dropped", "damaged replies dropped").c_str(),
                note.health.lastDamage);
        case HealthEvent::DroppedForRoom:
            return counted(note.count, "scan", "scans") + " dropped: the reader fell behind";
        case HealthEvent::LinkLost:
            return withDetail("link lost", note.detail);
        case HealthEvent::NoScans:
            return withDetail("no more scans", note.detail);
        case HealthEvent::End:
            break;
    }
    return withDetail("file closed", note.detail);
}

}  // namespace

DiagnosticLevel linkLevel(const HealthNote& note) {
    // The state is asked before the event: a tick or a lost scan noted while the link is lost is
    // still an error. The LinkLost and NoScans events raise no level by themselves, so their notes
    // need the matching state.
    if (note.state == StreamState::LinkLost || note.state == StreamState::NoScans) {
        return DiagnosticLevel::Error;
    }
    const bool trouble =
        eventCounts(note.event) ||
        (note.event == HealthEvent::Tick && !troubleSince(note.previousTick, note.health).empty());
    return trouble ? DiagnosticLevel::Warn : DiagnosticLevel::Ok;
}

DiagnosticStatus linkStatus(const HealthNote& note, const std::string& name,
                            const std::string& hardwareId) {
    DiagnosticStatus status;
    status.level = linkLevel(note);
    status.name = name;
    status.message = linkMessage(note);
    status.hardwareId = hardwareId;
    status.values = {
        {"event", healthEventName(note.event)},
        {"state", streamStateName(note.state)},
        {"elapsed_s", secondsText(note.elapsedS)},
    };
    // The loop keeps the returned map alive until it ends; keys and values are copied into the
    // status.
    for (auto& [key, value] : healthCountsText(note.health)) {
        status.values.emplace_back(key, value);
    }
    // Other events leave the count out, so that its default 0 is not taken for a figure.
    if (eventCounts(note.event)) {
        status.values.emplace_back("count", std::to_string(note.count));
    }
    // A negative time, the default of a note, means that no sensor time is known.
    if (note.event == HealthEvent::LostScans && note.sensorTimeMs >= 0) {
        status.values.emplace_back("sensor_time_ms", std::to_string(note.sensorTimeMs));
    }
    if (!note.detail.empty()) {
        status.values.emplace_back("detail", note.detail);
    }
    return status;
}

BasicResult<Done, DiagnosticArrayFailure> encodeLinkDiagnostics(const HealthNote& note,
                                                                const std::string& name,
                                                                const std::string& hardwareId,
                                                                WallTimeNs stamp,
                                                                std::vector<std::uint8_t>& out) {
    return encodeDiagnosticArray(stamp, {linkStatus(note, name, hardwareId)}, out);
}

}  // namespace qrk::record
