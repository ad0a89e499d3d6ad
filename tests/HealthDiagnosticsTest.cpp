// SPDX-License-Identifier: Apache-2.0
// The link's health as a diagnostic status: its level and line for each
// event and state, and its values.

#include <gtest/gtest.h>

#include "HealthDiagnostics.h"

namespace qrk::record {
namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// Builds a note whose totals are already above zero (4 scans lost, 1 reply damaged), so a line
// that gave totals where it should give the change since the last tick would fail its case.
HealthNote noteOf(HealthEvent event, StreamState state, std::uint64_t count = 0,
                  std::string detail = {}) {
    HealthNote note;
    note.event = event;
    note.state = state;
    note.count = count;
    note.detail = std::move(detail);
    note.health.scans = 100;
    note.health.lostScans = 4;
    note.health.damagedReplies = 1;
    note.health.lastDamage = "wrong sum on line 3";
    // Copied after the totals are set, so the note shows no change since the last tick until a
    // test alters one side.
    note.previousTick = note.health;
    return note;
}

TEST(HealthDiagnostics, LevelAndLineOfEachEventAndState) {
    // Lowers the earlier totals instead of raising the present ones: 4 - 2 = 2 scans lost and 1 -
    // 0 = 1 reply damaged since then.
    HealthNote troubledTick = noteOf(HealthEvent::Tick, StreamState::Streaming);
    troubledTick.previousTick.lostScans = 2;
    troubledTick.previousTick.damagedReplies = 0;
    HealthNote droppedTick = noteOf(HealthEvent::Tick, StreamState::Streaming);
    droppedTick.health.droppedForRoom = 1;
    struct Case {
        const char* name;
        HealthNote note;
        DiagnosticLevel level;
        const char* message;
    };
    // Event lines take their number from the note's count, not from the totals: "3 scans lost"
    // stands beside a total of 4. At the end of a file the state decides the level: Error after a
    // lost link, Ok while streaming or stopped. Singular and plural forms both occur.
    const Case cases[] = {
        {"a quiet tick", noteOf(HealthEvent::Tick, StreamState::Streaming), DiagnosticLevel::Ok,
         "streaming"},
        {"a tick after losses", troubledTick, DiagnosticLevel::Warn,
         "2 scans lost, 1 reply damaged since the last status"},
        {"a tick after a drop", droppedTick, DiagnosticLevel::Warn,
         "1 scan dropped since the last status"},
        {"scans lost", noteOf(HealthEvent::LostScans, StreamState::Streaming, 3),
         DiagnosticLevel::Warn, "3 scans lost"},
        {"a damaged reply", noteOf(HealthEvent::DamagedReply, StreamState::Streaming, 1),
         DiagnosticLevel::Warn, "1 damaged reply dropped: wrong sum on line 3"},
        {"dropped for room", noteOf(HealthEvent::DroppedForRoom, StreamState::Streaming, 2),
         DiagnosticLevel::Warn, "2 scans dropped: the reader fell behind"},
        {"link lost",
         noteOf(HealthEvent::LinkLost, StreamState::LinkLost, 0, "/dev/ttyACM0: unplugged"),
         DiagnosticLevel::Error, "link lost: /dev/ttyACM0: unplugged"},
        {"no scans", noteOf(HealthEvent::NoScans, StreamState::NoScans, 0, "no scan for 1 s"),
         DiagnosticLevel::Error, "no more scans: no scan for 1 s"},
        {"the end after the link was lost",
         noteOf(HealthEvent::End, StreamState::LinkLost, 0, "link lost"), DiagnosticLevel::Error,
         "file closed: link lost"},
        {"a file closed at its size",
         noteOf(HealthEvent::End, StreamState::Streaming, 0, "split size"), DiagnosticLevel::Ok,
         "file closed: split size"},
        {"the end at the duration", noteOf(HealthEvent::End, StreamState::Stopped, 0, "duration"),
         DiagnosticLevel::Ok, "file closed: duration"},
    };
    // The name and the hardware id must come through unchanged whatever the level. The case's name
    // is printed on failure, as the loop goes on to the next case.
    for (const Case& c : cases) {
        const DiagnosticStatus status = linkStatus(c.note, "urg-record: sensor link", "S0000030");
        EXPECT_EQ(status.level, c.level) << c.name;
        EXPECT_EQ(status.message, c.message) << c.name;
        EXPECT_EQ(status.name, "urg-record: sensor link") << c.name;
        EXPECT_EQ(status.hardwareId, "S0000030") << c.name;
    }
}

TEST(HealthDiagnostics, ValuesAreTheEventTheStateAndTheCounts) {
    HealthNote lost = noteOf(HealthEvent::LostScans, StreamState::Streaming, 3);
    // Chosen to show the rounding to three decimals: 12.3456 becomes "12.346", and the drift of
    // -12.5 below is padded to "-12.500".
    lost.elapsedS = 12.3456;
    lost.sensorTimeMs = 16000100;
    lost.health.clockDriftPpm = -12.5;
    // Compared as a whole list, so order counts too: event, state and elapsed time, then the
    // health values in alphabetical order of their keys, then what belongs to this event.
    const Values expected = {
        {"event", "lost_scans"},
        {"state", "streaming"},
        {"elapsed_s", "12.346"},
        {"bytes", "0"},
        {"clock_drift_ppm", "-12.500"},
        {"damaged_replies", "1"},
        {"dropped_for_room", "0"},
        {"last_damage", "wrong sum on line 3"},
        {"lost_scans", "4"},
        {"scans", "100"},
        {"count", "3"},
        {"sensor_time_ms", "16000100"},
    };
    EXPECT_EQ(linkStatus(lost, "n", "h").values, expected);

    const HealthNote end = noteOf(HealthEvent::End, StreamState::Stopped, 0, "SIGINT");
    const Values values = linkStatus(end, "n", "h").values;
    // Asserted first, because front() and back() need a list that is not empty.
    ASSERT_EQ(values.size(), 11u);
    EXPECT_EQ(values.front(), (std::pair<std::string, std::string>{"event", "end"}));
    // The reason for the end comes last, under the key "detail", as it was given to the note.
    EXPECT_EQ(values.back(), (std::pair<std::string, std::string>{"detail", "SIGINT"}));
}

}  // namespace
}  // namespace qrk::record
