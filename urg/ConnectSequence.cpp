#include "ConnectSequence.h"

#include <chrono>

namespace qrk {

namespace {

using std::chrono::milliseconds;

constexpr char STOP_COMMAND[] = "QT";
constexpr char MODE_SWITCH_COMMAND[] = "SCIP2.0";
constexpr char PARAMETERS_COMMAND[] = "PP";
constexpr char STREAM_COMMAND[] = "MD";
// A sensor does not always stop at the first QT, and one that is busy
// streaming may miss it: a few tries, each waiting this long.
constexpr int STOP_ATTEMPTS = 3;
constexpr milliseconds STOP_REPLY_TIMEOUT(200);
// After QT the line counts as quiet when nothing has come for this long; the
// drain ends after DRAIN_TIMEOUT even on a line that never falls quiet.
constexpr milliseconds QUIET_TIME(50);
constexpr milliseconds DRAIN_TIMEOUT(300);
// A sensor already in SCIP 2.0 may answer the switch with an error, or not
// at all: either is fine, so this wait is short.
constexpr milliseconds MODE_SWITCH_TIMEOUT(250);
constexpr milliseconds PARAMETERS_TIMEOUT(400);
constexpr milliseconds STREAM_ACK_TIMEOUT(400);

std::string line(const char* command) {
    return std::string(command) + scip::LF;
}

void stopStaleStream(ScipLink& link, Deadline deadline) {
    for (int attempt = 0; attempt < STOP_ATTEMPTS && !deadline.passed(); ++attempt) {
        Deadline attemptDeadline = deadline.atMost(STOP_REPLY_TIMEOUT);
        if (link.send(line(STOP_COMMAND), attemptDeadline) != LinkStatus::Ok) {
            return;
        }
        // Any reply will do: a sensor in SCIP 1.1 refuses QT in its own style.
        if (link.awaitReply(STOP_COMMAND, scip::BodyKind::Data, attemptDeadline).ok()) {
            break;
        }
        if (link.hungUp()) {
            return;
        }
    }
    link.drainUntilQuiet(QUIET_TIME, deadline.atMost(DRAIN_TIMEOUT));
}

}  // namespace

Result<Done> prepareSensor(ScipLink& link, Deadline deadline) {
    stopStaleStream(link, deadline);
    if (link.hungUp()) {
        return failed(Failure::LinkLost);
    }
    Deadline switchDeadline = deadline.atMost(MODE_SWITCH_TIMEOUT);
    if (link.send(line(MODE_SWITCH_COMMAND), switchDeadline) == LinkStatus::Ok) {
        // Whatever the answer, the next command tells whether the sensor speaks SCIP 2.0.
        (void)link.awaitReply(MODE_SWITCH_COMMAND, scip::BodyKind::Data, switchDeadline);
    }
    return Done{};
}

Result<StreamStart> runConnectSequence(ScipLink& link, Deadline deadline) {
    Result<Done> prepared = prepareSensor(link, deadline);
    if (!prepared.ok()) {
        return prepared.why();
    }

    Deadline parametersDeadline = deadline.atMost(PARAMETERS_TIMEOUT);
    if (link.send(line(PARAMETERS_COMMAND), parametersDeadline) != LinkStatus::Ok) {
        return link.missingReply(PARAMETERS_COMMAND);
    }
    Result<scip::Reply> parameters =
        link.awaitReply(PARAMETERS_COMMAND, scip::BodyKind::Fields, parametersDeadline);
    if (!parameters.ok()) {
        return parameters.why();
    }
    if (!scip::isOk(parameters.value->status)) {
        return failed(Failure::NotScip2,
                      "PP answered with status \"" + parameters.value->status + "\"");
    }
    Result<SensorGeometry> geometry = geometryFromFields(scip::parseFields(parameters.value->body));
    if (!geometry.ok()) {
        return geometry.why();
    }
    const SensorGeometry& sensor = *geometry.value;

    scip::ScanRequest request;
    request.startStep = sensor.firstStep;
    request.endStep = sensor.lastStep;
    std::string command = scip::streamCommand(request);
    std::string echo = command.substr(0, command.size() - 1);
    Deadline ackDeadline = deadline.atMost(STREAM_ACK_TIMEOUT);
    if (link.send(command, ackDeadline) != LinkStatus::Ok) {
        return link.missingReply(STREAM_COMMAND);
    }
    Result<scip::Reply> ack = link.awaitReply(echo, scip::BodyKind::Data, ackDeadline);
    if (!ack.ok()) {
        return ack.why();
    }
    // A scan in place of the acknowledgement means the stream runs all the same.
    if (!scip::isOk(ack.value->status) && !scip::isScanData(ack.value->status)) {
        return failed(Failure::StreamRefused, ack.value->status);
    }
    return StreamStart{sensor, echo};
}

Result<Done> stopStream(ScipLink& link, Deadline deadline) {
    if (link.send(line(STOP_COMMAND), deadline) != LinkStatus::Ok) {
        return link.missingReply(STOP_COMMAND);
    }
    Result<scip::Reply> reply = link.awaitReply(STOP_COMMAND, scip::BodyKind::Data, deadline);
    if (!reply.ok()) {
        return reply.why();
    }
    return Done{};
}

}  // namespace qrk
