#pragma once

// What a sensor says about itself when asked: its identity (VV), its
// parameters (PP) and its state (II), and the link it was reached over.
// Asking starts no stream and leaves the laser off.

#include <string>
#include <vector>

#include "ReplyFields.h"
#include "Result.h"
#include "ParameterFields.h"
#include "SensorSession.h"

namespace qrk {

struct SensorReport {
    // The lines of each reply, in the order the sensor sent them.
    std::vector<SensorField> version;     // VV
    std::vector<SensorField> parameters;  // PP
    std::vector<SensorField> status;      // II
    Geometry geometry;              // what PP says, checked

    // The link: the device as it was named and how it is reached; on a
    // serial line the bit rate it runs at and the one the sensor was found
    // at (they differ when the sensor was asked to change), in bit/s; both 0
    // over a network.
    std::string device;
    Transport transport = Transport::Serial;
    long bitRateBps = 0;
    long foundAtBps = 0;
};

// On an open session with no stream running: asks VV (once: some units fall
// silent when it is repeated) and II, takes PP's lines from the session, then
// stops the session (QT, waiting for its reply; the stream is closed), so
// that the laser is off when it returns. Each reply has a short time of its
// own on the session's clock; blocks for at most their sum. Fails with
// NoReply, NotScip2 (a reply that did not come or came with an error
// status), StopUnanswered (all but QT's reply came) or LinkLost; over a
// network a peer that closes meanwhile is ClosedAtOnce. The report's device
// is left empty.
Result<SensorReport> querySensor(SensorSession& session);

// Reaches the sensor that `device` names as UrgCtrl::connect() does
// (openSession(): a serial port, the sensor found on it at `bitRate` bit/s
// or another standard rate, or a network sensor), within the same budget
// (CONNECT_BUDGET), then queries it as querySensor() does. `device` is used
// as given: URG_DEVICE is for the caller to consult. Blocks for about 3 s at
// most, a host name's lookup included.
Result<SensorReport> readSensorReport(const std::string& device, long bitRate);

}  // namespace qrk
