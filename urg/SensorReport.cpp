#include "SensorReport.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "ConnectSequence.h"
#include "ErrorText.h"
#include "SensorLink.h"
#include "SerialPortList.h"

namespace qrk {

namespace {

using std::chrono::milliseconds;

using scip::PARAMETERS_COMMAND;
using scip::STATUS_COMMAND;
using scip::VERSION_COMMAND;

// A sensor answers these at once; the longest, II, is about 200 bytes, which
// takes 0.1 s even at 19200 bit/s.
constexpr milliseconds REPLY_TIMEOUT(400);

std::vector<ReportField> fieldsOf(const scip::Reply& reply) {
    std::vector<ReportField> fields;
    for (std::size_t i = 0; i < reply.body.size(); ++i) {
        const std::string& line = reply.body[i];
        ReportField field;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            field.value = line;
        } else {
            field.name = line.substr(0, colon);
            field.value = line.substr(colon + 1);
        }
        field.sumOk = std::find(reply.wrongSumLines.begin(), reply.wrongSumLines.end(), i) ==
                      reply.wrongSumLines.end();
        fields.push_back(std::move(field));
    }
    return fields;
}

// Sends `command` and waits for its reply; its fields when its status is 00.
Result<std::vector<ReportField>> ask(ScipLink& link, const char* command) {
    const Deadline deadline = Deadline::after(REPLY_TIMEOUT, link.clock());
    if (link.send(scip::commandLine(command), deadline) != LinkStatus::Ok) {
        return link.missingReply(command);
    }
    Result<scip::Reply> reply = link.awaitReply(command, scip::BodyKind::Fields, deadline);
    if (!reply.ok()) {
        return reply.why();
    }
    if (!scip::isOk(reply->status)) {
        return failed(Failure::NotScip2,
                      std::string(command) + " answered with status \"" + reply->status + "\"");
    }
    return fieldsOf(*reply);
}

std::map<std::string, std::string> fieldMap(const std::vector<ReportField>& fields) {
    std::map<std::string, std::string> named;
    for (const ReportField& field : fields) {
        if (!field.name.empty()) {
            named[field.name] = field.value;
        }
    }
    return named;
}

}  // namespace

const ReportField* findField(const std::vector<ReportField>& fields, const std::string& name) {
    for (const ReportField& field : fields) {
        if (field.name == name) {
            return &field;
        }
    }
    return nullptr;
}

Result<SensorReport> querySensor(ScipLink& link) {
    SensorReport report;
    Result<std::vector<ReportField>> version = ask(link, VERSION_COMMAND);
    if (!version.ok()) {
        return version.why();
    }
    report.version = std::move(*version);

    Result<std::vector<ReportField>> parameters = ask(link, PARAMETERS_COMMAND);
    if (!parameters.ok()) {
        return parameters.why();
    }
    report.parameters = std::move(*parameters);
    Result<SensorGeometry> geometry = geometryFromFields(fieldMap(report.parameters));
    if (!geometry.ok()) {
        return geometry.why();
    }
    report.geometry = *geometry;

    Result<std::vector<ReportField>> status = ask(link, STATUS_COMMAND);
    if (!status.ok()) {
        return status.why();
    }
    report.status = std::move(*status);

    Result<Done> stopped = stopStream(link, Deadline::after(REPLY_TIMEOUT, link.clock()));
    if (!stopped.ok()) {
        // It has just answered three questions: no reply now is no sign of
        // another protocol, but the laser's state is unknown.
        return stopped.failure() == Failure::LinkLost ? stopped.why()
                                                      : failed(Failure::StopUnanswered);
    }
    return report;
}

SensorReportReading readSensorReport(const std::string& device, long bitRate) {
    const Deadline connectDeadline = Deadline::after(CONNECT_BUDGET);
    auto failure = [&device](const Failed& why) {
        return SensorReportReading{std::nullopt, failureText(why.failure, device, why.detail,
                                                             [] { return listSerialPorts(); })};
    };
    Result<SensorLink> opened = openSensorLink(device, bitRate, connectDeadline);
    if (!opened.ok()) {
        return failure(opened.why());
    }
    const SensorLink& sensor = *opened;
    Result<SensorReport> report = querySensor(*sensor.link);
    if (!report.ok()) {
        return failure(failureOnLink(sensor, report.why()));
    }
    report->device = device;
    report->transport = sensor.transport;
    report->bitRateBps = sensor.bitRateBps();
    report->foundAtBps = sensor.foundAtBps;
    return SensorReportReading{std::move(*report), {}};
}

}  // namespace qrk
