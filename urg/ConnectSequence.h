#pragma once

// The command sequences that bring a sensor from whatever state it is in to a
// running scan stream, and stop it again.

#include <chrono>
#include <string>

#include "Deadline.h"
#include "Result.h"
#include "ScipLink.h"
#include "SensorGeometry.h"

namespace qrk {

// A scan stream the sensor has acknowledged.
struct StreamStart {
    SensorGeometry geometry;
    std::string echo;  // the echo line the stream's scan replies carry
};

// How long connecting to a sensor may take, opening the device included:
// connect() promises to give up within 2 s, and opening takes a little.
constexpr std::chrono::milliseconds CONNECT_BUDGET(1900);

// Brings a sensor in whatever state an earlier client left it to a known one:
// stops a stream that may still run and drains the line, then switches a
// sensor still in SCIP 1.1 to 2.0 (any answer, or none, will do: the next
// command tells). Sends QT and SCIP2.0 only. Blocks until `deadline` at most.
// Fails only with LinkLost.
Result<Done> prepareSensor(ScipLink& link, Deadline deadline);

// Prepares the sensor as prepareSensor() does, reads PP and starts an
// unlimited MD stream over AMIN..AMAX. Sends nothing else. Blocks until the
// stream is acknowledged or `deadline` (on the link's clock), which bounds
// every step. Fails with NoReply, NotScip2, BadParameters, StreamRefused or
// LinkLost.
Result<StreamStart> runConnectSequence(ScipLink& link, Deadline deadline);

// Sends QT (laser off, stream stopped) and waits for its reply until
// `deadline`. Fails as ScipLink::missingReply() does.
Result<Done> stopStream(ScipLink& link, Deadline deadline);

}  // namespace qrk
