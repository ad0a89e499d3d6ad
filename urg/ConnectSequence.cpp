// SPDX-License-Identifier: Apache-2.0
#include "ConnectSequence.h"

#include <algorithm>

#include "LinkBudget.h"
#include "StreamRequest.h"

namespace qrk {

namespace {

using std::chrono::milliseconds;

using scip::MODE_SWITCH_COMMAND;
using scip::PARAMETERS_COMMAND;
using scip::STOP_COMMAND;
// A sensor does not always stop at the first QT, and one that is busy
// streaming may miss it: a few tries, each waiting this long.
constexpr int STOP_ATTEMPTS = 3;
constexpr milliseconds STOP_REPLY_TIMEOUT(200);
// After QT the line counts as quiet when nothing has come for this long; the
// drain ends after DRAIN_TIMEOUT even on a line that never falls quiet.
constexpr milliseconds QUIET_TIME(50);
constexpr milliseconds DRAIN_TIMEOUT(300);
// A sensor already in SCIP 2.0 may answer the switch with an error, or not
// at all: either is fine, so this wait is short, and shorter still where the
// budget must keep room for PP and MD.
constexpr milliseconds MODE_SWITCH_TIMEOUT(250);
constexpr milliseconds ROOM_FOR_STREAM_START(200);
// PP's reply is about 200 bytes: 0.1 s even at 19200 bit/s.
constexpr milliseconds PARAMETERS_TIMEOUT(400);
constexpr milliseconds STREAM_ACK_TIMEOUT(400);

void stopStaleStream(ScipLink& link, Deadline deadline) {
    for (int attempt = 0; attempt < STOP_ATTEMPTS && !deadline.passed(); ++attempt) {
        Deadline attemptDeadline = deadline.atMost(STOP_REPLY_TIMEOUT);
        if (link.send(scip::commandLine(STOP_COMMAND), attemptDeadline) != LinkStatus::Ok) {
            return;
        }
        // Any reply will do: a sensor in SCIP 1.1 refuses QT in its own style.
        if (link.awaitReply(STOP_COMMAND, scip::BodyKind::Data, attemptDeadline).ok()) {
            return;
        }
        if (link.hungUp()) {
            return;
        }
    }
}

}  // namespace

Result<Done> prepareSensor(ScipLink& link, Deadline deadline, bool streamStopped) {
    if (!streamStopped) {
        stopStaleStream(link, deadline);
    }
    if (!link.hungUp()) {
        link.drainUntilQuiet(QUIET_TIME, deadline.atMost(DRAIN_TIMEOUT));
    }
    if (link.hungUp()) {
        return failed(Failure::LinkLost);
    }
    const Clock::TimePoint switchEnd =
        std::max(link.clock().now(), deadline.timePoint() - ROOM_FOR_STREAM_START);
    Deadline switchDeadline =
        deadline.atMost(MODE_SWITCH_TIMEOUT).atMost(switchEnd - link.clock().now());
    if (link.send(scip::commandLine(MODE_SWITCH_COMMAND), switchDeadline) == LinkStatus::Ok) {
        // Whatever the answer, the next command tells whether the sensor speaks SCIP 2.0.
        (void)link.awaitReply(MODE_SWITCH_COMMAND, scip::BodyKind::Data, switchDeadline);
    }
    if (link.hungUp()) {
        return failed(Failure::LinkLost);
    }
    return Done{};
}

Result<ParametersRead> readParameters(ScipLink& link, Deadline deadline) {
    Deadline parametersDeadline = deadline.atMost(PARAMETERS_TIMEOUT);
    link.startArrivalCount();
    if (link.send(scip::commandLine(PARAMETERS_COMMAND), parametersDeadline) != LinkStatus::Ok) {
        return link.missingReply(PARAMETERS_COMMAND);
    }
    Result<scip::Reply> parameters =
        link.awaitReply(PARAMETERS_COMMAND, scip::BodyKind::Fields, parametersDeadline);
    if (!parameters.ok()) {
        return parameters.why();
    }
    if (!scip::isOk(parameters->status)) {
        return failed(Failure::NotScip2, "PP answered with status \"" + parameters->status + "\"");
    }
    ParametersRead read;
    read.fields = fieldsOf(*parameters);
    read.text = parameters->text;
    read.arrivals = link.arrivals();
    Result<Geometry> geometry = geometryFromFields(fieldMap(read.fields));
    if (!geometry.ok()) {
        return geometry.why();
    }
    read.geometry = *geometry;
    return read;
}

namespace {

// The sensor's answer to a stream command: its status, or why none came.
Result<std::string> askStream(ScipLink& link, const std::string& command, Deadline deadline) {
    if (link.send(scip::commandLine(command), deadline) != LinkStatus::Ok) {
        return link.missingReply(scip::STREAM_COMMAND);
    }
    Result<scip::Reply> ack = link.awaitReply(command, scip::BodyKind::Data, deadline);
    if (!ack.ok()) {
        return ack.why();
    }
    return std::move(ack->status);
}

// The statuses of a command the sensor does not know (of two variants).
bool isUnknownCommand(std::string_view status) {
    return status == scip::UNKNOWN_COMMAND_STATUS || status == "0D";
}

}  // namespace

Result<StreamStart> startStream(ScipLink& link, const Geometry& geometry, long lineRateBps,
                                Deadline deadline, StepContent content) {
    if (content != StepContent::Distance && geometry.offersDistancesOnly()) {
        return failed(Failure::NotOffered,
                      std::string(contentName(content)) +
                          " (its class, of 1024 steps a turn, has no such command, and is never "
                          "sent one: it can fall silent until its power is cycled)");
    }
    scip::ScanRequest request;
    request.values = stepValuesFor(content);
    request.startStep = geometry.firstStep;
    request.endStep = geometry.lastStep;
    const std::chrono::microseconds period = geometry.scanPeriod();
    const std::optional<LineFit> fit = fitToLine(request, period, lineRateBps);
    if (!fit) {
        return failed(Failure::LineTooSlow, std::to_string(lineRateBps / scip::LINE_BITS_PER_BYTE) +
                                                " bytes a second at " +
                                                std::to_string(lineRateBps) + " bit/s");
    }
    request.cluster = fit->clusterSteps;
    request.skipScans = fit->scanEvery - 1;
    StreamStart start;
    start.description = describeStream(request, period);
    start.pace.lineRateBps = lineRateBps;
    start.pace.replyInterval = std::max(start.description.scanInterval,
                                        transferTime(scanReplyBytes(request), lineRateBps));

    Deadline ackDeadline = deadline.atMost(STREAM_ACK_TIMEOUT);
    Result<std::string> status = askStream(link, start.description.command, ackDeadline);
    // A sensor that does know the command can still refuse the first one
    // after a reconnect: once more before it is believed.
    if (status.ok() && isUnknownCommand(*status) && content != StepContent::Distance) {
        status = askStream(link, start.description.command, ackDeadline);
    }
    if (!status.ok()) {
        return status.why();
    }
    if (isUnknownCommand(*status) && content != StepContent::Distance) {
        return failed(Failure::NotOffered, std::string(contentName(content)) +
                                               " (it does not know the command " +
                                               start.description.command.substr(0, 2) + ")");
    }
    // A scan in place of the acknowledgement means the stream runs all the same.
    if (!scip::isOk(*status) && !scip::isScanData(*status)) {
        return failed(Failure::StreamRefused, *status);
    }
    return start;
}

Result<Done> stopStream(ScipLink& link, Deadline deadline) {
    if (link.send(scip::commandLine(STOP_COMMAND), deadline) != LinkStatus::Ok) {
        return link.missingReply(STOP_COMMAND);
    }
    Result<scip::Reply> reply = link.awaitReply(STOP_COMMAND, scip::BodyKind::Data, deadline);
    if (!reply.ok()) {
        return reply.why();
    }
    return Done{};
}

}  // namespace qrk
