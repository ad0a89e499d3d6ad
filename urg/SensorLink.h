#pragma once

// The one way to reach a sensor named by a device string: a serial port
// (USB, or RS-232 at whatever standard rate it is set to) or an Ethernet
// sensor over TCP, found and brought to a known state, ready for commands.
// UrgCtrl starts its scan stream on it; other programs ask it what they need.

#include <memory>
#include <string>

#include "ByteStream.h"
#include "ConnectSequence.h"
#include "DeviceAddress.h"
#include "LineSpeed.h"
#include "Result.h"
#include "ScipLink.h"

namespace qrk {

struct SensorLink {
    Transport transport = Transport::Serial;
    std::unique_ptr<ByteStream> stream;  // the port or the connection
    LineSpeed* speed = nullptr;          // the serial port's rate; null over a network
    std::unique_ptr<ScipLink> link;      // the conversation on `stream`
    long foundAtBps = 0;                 // the rate the sensor first answered at; 0 over a network
    bool foundMidReply = false;          // found by a long reply still crossing the line

    // The rate the line is set to now, in bit/s; 0 over a network.
    long bitRateBps() const { return speed != nullptr ? speed->bitRate() : 0; }
};

// Opens `device` (used as given: URG_DEVICE is the caller's to consult),
// finds the sensor on it, on a serial line at `bitRate` bit/s or, when
// nothing sane answers there, at the sensor's other standard rates (then
// asks it to change to `bitRate`), stops a stream an earlier client left
// running and switches it to SCIP 2.0. Blocks until `deadline` at most, a
// host name's lookup included. Fails with the failure whose text tells the
// user what to do; over a network a peer that closes at once is ClosedAtOnce.
Result<SensorLink> openSensorLink(const std::string& device, long bitRate, Deadline deadline);

// startStream() on `sensor`'s link, at its line's rate, its failure told as
// failureOnLink() tells it.
Result<StreamStart> startSensorStream(SensorLink& sensor, Deadline deadline);

// `why` a step on `sensor`'s opened link failed, as the user is best told:
// over a network a peer that closes (LinkLost) is ClosedAtOnce, since these
// sensors serve one client at a time; a sensor found in the middle of a long
// reply that then gives no reply in time (NoReply, NotScip2) is StaleStream,
// detail its rate. Any other failure stays as it is.
Failed failureOnLink(const SensorLink& sensor, Failed why);

}  // namespace qrk
