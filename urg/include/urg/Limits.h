// SPDX-License-Identifier: Apache-2.0
#pragma once

// The library's bounds, each named once: how long its calls wait, how many
// scans it keeps for a caller who falls behind, and when it gives a stream
// up. Sensor.h and UrgCtrl.h say which call each bounds; the guide and the
// programs' pages quote them.

#include <chrono>
#include <cstddef>

namespace qrk {

// Finding a sensor and bringing it up, opening its device and a host
// name's lookup included; UrgCtrl::connect() starts its stream within it
// too.
constexpr std::chrono::milliseconds CONNECT_BUDGET(1900);

// One question to a sensor that has been found: its identity (VV), its
// state (II), the start of a stream (MD). The longest reply, II, is about
// 200 bytes, 0.1 s even at 19200 bit/s.
constexpr std::chrono::milliseconds REPLY_TIMEOUT(400);

// Sensor::open() and openForIdentity(): finding the sensor, then its
// identity.
constexpr std::chrono::milliseconds OPEN_BUDGET = CONNECT_BUDGET + REPLY_TIMEOUT;

// Stopping a stream or closing a sensor waits this long for the sensor to
// confirm (QT): enough for a sensor that answers at all, short enough for a
// program on its way out. On an RS-232 line too slow for every scan the
// confirmation comes behind the scan reply on its way, and the wait is as
// much longer as that reply takes to cross the line.
constexpr std::chrono::milliseconds STOP_TIMEOUT(300);

// The scans kept for a caller of Sensor::next() who falls behind: 3.2 s at
// 40 scans a second. Beyond them the oldest is lost, and counted.
constexpr std::size_t KEPT_SCANS = 128;

// A stream is given up for a while (NoScan, NoValidScan) after this many
// reply intervals without a scan (the scan interval, or on a line too slow
// for it the time a reply takes to cross), and never sooner than
// MIN_NO_SCAN_WAIT, for a busy host.
constexpr int NO_SCAN_INTERVALS = 4;
constexpr std::chrono::milliseconds MIN_NO_SCAN_WAIT(200);

// A call for a scan once the link has gone fails (LinkLost) no sooner than
// this after it began, so that a caller retrying at once does not spin; so
// does UrgCtrl::capture() without a connection, after UNCONNECTED_PACE.
constexpr std::chrono::milliseconds LOST_LINK_PACE(150);
constexpr std::chrono::milliseconds UNCONNECTED_PACE(100);

// The largest calibration of a sensor's scan times, either way
// (Sensor::setTimeOffset()): a delay of a second is no sensor's.
constexpr std::chrono::seconds MAX_TIME_OFFSET(1);

}  // namespace qrk
