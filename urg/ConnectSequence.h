// SPDX-License-Identifier: Apache-2.0
#pragma once

// The command sequences that bring a sensor from whatever state it is in to a
// running scan stream, and stop it again.

#include <chrono>
#include <string>
#include <vector>

#include <urg/Limits.h>

#include "Deadline.h"
#include "ParameterFields.h"
#include "ReplyFields.h"
#include "Result.h"
#include "ScanStream.h"
#include "ScipLink.h"

namespace qrk {

// What PP says about the sensor, and how its reply came in.
struct ParametersRead {
    Geometry geometry;
    std::vector<SensorField> fields;  // the reply's lines, as sent
    std::string text;                 // the reply's bytes, as received
    ScipLink::Arrivals arrivals;      // how the reply's bytes came in
};

// A scan stream the sensor has acknowledged.
struct StreamStart {
    // What was asked for. On a line too slow for every scan the sensor sends
    // every k-th, so that each crosses before the next is due: the scan
    // interval is k periods.
    StreamDescription description;
    // The reply interval is the scan interval, or the time a reply takes to
    // cross the line where that is longer.
    StreamPace pace;
};

// Brings a sensor in whatever state an earlier client left it to a known one:
// stops a stream that may still run and drains the line (`streamStopped`:
// QT was answered already, so only the drain is left), then switches a
// sensor still in SCIP 1.1 to 2.0 (any answer, or none, will do: the next
// command tells). Sends QT and SCIP2.0 only. Blocks until `deadline` at most.
// Fails only with LinkLost.
Result<Done> prepareSensor(ScipLink& link, Deadline deadline, bool streamStopped = false);

// On a prepared sensor: asks PP and checks the geometry it gives. Sends
// nothing else. Blocks until the reply or `deadline` (on the link's clock).
// Fails with NoReply, NotScip2, BadParameters or LinkLost.
Result<ParametersRead> readParameters(ScipLink& link, Deadline deadline);

// Starts an unlimited stream over AMIN..AMAX of `geometry` whose steps carry
// `content` (MD, ME, ND or NE), every scan or, on a line that carries bytes
// at `lineRateBps` (0: as fast as they come, USB or network) too slowly for
// that, every k-th, and on a line too slow even for every tenth, with steps
// grouped (fitToLine(), from the reply's size: the most echoes for ND/NE).
// Sends nothing else but the stream command, twice when the first is
// answered as unknown. Blocks until the stream is acknowledged or
// `deadline`. Fails with NoReply, NotScip2, StreamRefused or LinkLost; with
// LineTooSlow, sending nothing, on a line no grouping fits; with NotOffered
// when the sensor does not know the command, or, sending nothing, when
// `content` is more than distances on a sensor of the class never to be
// asked (Geometry::offersDistancesOnly()).
Result<StreamStart> startStream(ScipLink& link, const Geometry& geometry, long lineRateBps,
                                Deadline deadline, StepContent content = StepContent::Distance);

// Sends QT (laser off, stream stopped) and waits for its reply until
// `deadline`. Fails as ScipLink::missingReply() does.
Result<Done> stopStream(ScipLink& link, Deadline deadline);

}  // namespace qrk
