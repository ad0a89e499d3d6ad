#pragma once

// The whole way connect() goes on a link without a bit rate (as over a
// network), from the opened link to a running stream: find the sensor,
// prepare it, start the stream. For the tests and the fuzz targets on the
// in-memory byte stream; needs no test framework.

#include "ConnectSequence.h"
#include "SensorProbe.h"

namespace qrk::test {

inline Result<StreamStart> connectOnLink(ScipLink& link, Deadline deadline) {
    Result<SensorFound> found = findSensor(link, nullptr, deadline);
    if (!found.ok()) {
        return found.why();
    }
    Result<Done> prepared = prepareSensor(link, deadline, found->stopAnswered);
    if (!prepared.ok()) {
        return prepared.why();
    }
    return startStream(link, deadline);
}

}  // namespace qrk::test
