#include "SensorReport.h"

#include <chrono>

#include "ConnectSequence.h"

namespace qrk {

namespace {

using std::chrono::milliseconds;

// A sensor answers these at once; the longest, II, is about 200 bytes, which
// takes 0.1 s even at 19200 bit/s.
constexpr milliseconds REPLY_TIMEOUT(400);

}  // namespace

Result<SensorReport> querySensor(SensorSession& session) {
    Clock& clock = session.clock();
    SensorReport report;
    Result<std::vector<SensorField>> version =
        session.ask(scip::VERSION_COMMAND, Deadline::after(REPLY_TIMEOUT, clock));
    if (!version.ok()) {
        return session.told(version.why());
    }
    report.version = std::move(*version);
    report.parameters = session.parameterFields();
    report.geometry = session.geometry();

    Result<std::vector<SensorField>> status =
        session.ask(scip::STATUS_COMMAND, Deadline::after(REPLY_TIMEOUT, clock));
    if (!status.ok()) {
        return session.told(status.why());
    }
    report.status = std::move(*status);
    report.transport = session.transport();
    report.bitRateBps = session.bitRateBps();
    report.foundAtBps = session.foundAtBps();

    Result<Done> stopped = session.close(Deadline::after(REPLY_TIMEOUT, clock));
    if (!stopped.ok()) {
        // It has just answered two questions: no reply now is no sign of
        // another protocol, but the laser's state is unknown.
        return stopped.failure() == Failure::LinkLost ? session.told(stopped.why())
                                                      : failed(Failure::StopUnanswered);
    }
    return report;
}

Result<SensorReport> readSensorReport(const std::string& device, long bitRate) {
    Result<std::unique_ptr<SensorSession>> session =
        openSession(device, bitRate, Deadline::after(CONNECT_BUDGET));
    if (!session.ok()) {
        return session.why();
    }
    Result<SensorReport> report = querySensor(**session);
    if (report.ok()) {
        report->device = device;
    }
    return report;
}

}  // namespace qrk
