// SPDX-License-Identifier: Apache-2.0
#include "ReplayStamps.h"

#include <algorithm>
#include <cmath>

#include "ScipCodec.h"
#include "SensorParameters.h"

namespace qrk::sim {

// Rewrites the clock stamp of recorded scan replies, and the motor speed of a recorded PP reply,
// to suit the replay's speed. paced() depends on the calls before it: it adds each recorded step,
// divided by the speed, to playedMs_, so replies must come in recorded order, with restart()
// before a new round. pacedParameters() keeps no state between calls.
std::string ReplayStamps::paced(std::string reply) {
    if (speed_ == 1) {
        return reply;
    }
    // The stamp line is the third: after the echo and the status.
    const std::size_t echoEnd = reply.find(scip::LF);
    const std::size_t statusEnd =
        echoEnd == std::string::npos ? echoEnd : reply.find(scip::LF, echoEnd + 1);
    const std::size_t stampAt = statusEnd == std::string::npos ? statusEnd : statusEnd + 1;
    const std::size_t lineChars = scip::TIMESTAMP_CHARS + 1;  // and its sum
    if (stampAt == std::string::npos || reply.size() < stampAt + lineChars + 1 ||
        reply[stampAt + lineChars] != scip::LF) {
        return reply;
    }
    const std::string_view stampChars(reply.data() + stampAt, scip::TIMESTAMP_CHARS);
    const std::optional<long> recorded = scip::decodeValue(stampChars);
    // A stamp whose sum does not match leaves recordedBefore_ alone, so the next good stamp's step
    // spans the damaged one.
    if (!recorded || scip::checksum(stampChars) != reply[stampAt + scip::TIMESTAMP_CHARS]) {
        return reply;
    }
    if (recordedBefore_) {
        // On the 24-bit clock a stamp of 16 after 16777200 is a step of 32 ms; at speed 2 the
        // played clock moves 16 ms. The sum is kept unrounded, so fractions do not add up to
        // drift.
        const long stepMs =
            (*recorded - *recordedBefore_ + scip::TIMESTAMP_MODULO_MS) % scip::TIMESTAMP_MODULO_MS;
        playedMs_ += static_cast<double>(stepMs) / speed_;
    } else {
        playedMs_ = static_cast<double>(*recorded);
    }
    recordedBefore_ = recorded;
    const long played =
        static_cast<long>(std::llround(std::fmod(playedMs_, scip::TIMESTAMP_MODULO_MS)));
    reply.replace(stampAt, lineChars + 1, scip::timestampLine(played));
    return reply;
}

std::string ReplayStamps::pacedParameters(std::string reply) const {
    if (speed_ == 1) {
        return reply;
    }
    // The leading LF ties the name to the start of a line.
    const std::string name = std::string(1, scip::LF) + scip::MOTOR_SPEED_FIELD + ":";
    const std::size_t lineAt = reply.find(name);
    if (lineAt == std::string::npos) {
        return reply;
    }
    const std::size_t valueAt = lineAt + name.size();
    const std::size_t valueEnd = reply.find(';', valueAt);
    const std::size_t lineEnd = reply.find(scip::LF, valueAt);
    // A ';' beyond the line's end belongs to another field.
    if (valueEnd == std::string::npos || lineEnd == std::string::npos || valueEnd > lineEnd) {
        return reply;
    }
    const std::optional<long> recordedRpm =
        scip::decimalValue(std::string_view(reply).substr(valueAt, valueEnd - valueAt));
    if (!recordedRpm) {
        return reply;
    }
    const long playedRpm = std::clamp(std::lround(static_cast<double>(*recordedRpm) * speed_),
                                      scip::SLOWEST_MOTOR_RPM, scip::FASTEST_MOTOR_RPM);
    // Both line feeds around the line stay in place.
    reply.replace(lineAt + 1, lineEnd - lineAt - 1,
                  scip::fieldLine(scip::MOTOR_SPEED_FIELD, std::to_string(playedRpm)));
    return reply;
}

}  // namespace qrk::sim
