#pragma once

// The command sequences that bring a sensor from whatever state it is in to a
// running scan stream, and stop it again.

#include <optional>
#include <string>

#include "Deadline.h"
#include "ErrorText.h"
#include "ScipLink.h"
#include "SensorGeometry.h"

namespace qrk {

struct ConnectOutcome {
    std::optional<SensorGeometry> geometry;  // set when the stream runs
    Failure failure = Failure::NoReply;      // otherwise: why not
    std::string detail;                      // for the failure text
    std::string streamEcho;                  // the echo line the stream's scan replies carry
};

// Stops a stream an earlier client may have left running and drains the
// line, switches a sensor still in SCIP 1.1 to 2.0, reads PP and starts an
// unlimited MD stream over AMIN..AMAX. Sends nothing else. Blocks until the
// stream is acknowledged or `deadline`, which bounds every step.
ConnectOutcome runConnectSequence(ScipLink& link, Deadline deadline);

// Sends QT (laser off, stream stopped) and waits for its reply until
// `deadline`. True when the reply came.
bool stopStream(ScipLink& link, Deadline deadline);

}  // namespace qrk
