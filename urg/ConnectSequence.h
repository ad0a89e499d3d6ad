#pragma once

// The command sequences that bring a sensor from whatever state it is in to a
// running scan stream, and stop it again.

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

// Stops a stream an earlier client may have left running and drains the
// line, switches a sensor still in SCIP 1.1 to 2.0, reads PP and starts an
// unlimited MD stream over AMIN..AMAX. Sends nothing else. Blocks until the
// stream is acknowledged or `deadline` (on the link's clock), which bounds
// every step. Fails with NoReply, NotScip2, BadParameters, StreamRefused or
// LinkLost.
Result<StreamStart> runConnectSequence(ScipLink& link, Deadline deadline);

// Sends QT (laser off, stream stopped) and waits for its reply until
// `deadline`. Fails as ScipLink::missingReply() does.
Result<Done> stopStream(ScipLink& link, Deadline deadline);

}  // namespace qrk
