// SPDX-License-Identifier: Apache-2.0
#include "SensorSession.h"

#include "ConnectSequence.h"
#include "DeviceAddress.h"
#include "LinkBudget.h"
#include "SensorProbe.h"
#include "SerialPort.h"
#include "TcpStream.h"

namespace qrk {

SensorSession::SensorSession(std::unique_ptr<ByteStream> stream, Clock& clock, OpenFor openFor)
    : stream_(std::move(stream)),
      link_(*stream_, clock),
      transport_(stream_->transport()),
      openedFor_(openFor) {}

SensorSession::~SensorSession() {
    stream_->close();
}

Result<std::unique_ptr<SensorSession>> SensorSession::open(std::unique_ptr<ByteStream> stream,
                                                           long bitRateBps, Deadline deadline,
                                                           Clock& clock, OpenFor openFor) {
    std::unique_ptr<SensorSession> session(new SensorSession(std::move(stream), clock, openFor));
    Result<Done> up = session->bringUp(bitRateBps, deadline);
    if (!up.ok()) {
        return up.why();
    }
    return session;
}

Result<Done> SensorSession::findOnSerialLine(LineSpeed& speed, long bitRateBps, Deadline deadline,
                                             bool& stopAnswered) {
    Result<SensorFound> found = findSensor(link_, &speed, deadline);
    if (!found.ok()) {
        return found.why();
    }
    if (found->foundAtBps != bitRateBps && openedFor_ == OpenFor::Streaming) {
        found = switchBitRate(link_, speed, bitRateBps, *found, deadline);
        if (!found.ok()) {
            return found.why();
        }
    }
    foundAtBps_ = found->foundAtBps;
    foundMidReply_ = found->midReply;
    stopAnswered = found->stopAnswered;
    return Done{};
}

Result<Done> SensorSession::bringUp(long bitRateBps, Deadline deadline) {
    bool stopAnswered = false;
    if (LineSpeed* speed = stream_->lineSpeed()) {
        Result<Done> found = findOnSerialLine(*speed, bitRateBps, deadline, stopAnswered);
        if (!found.ok()) {
            return told(found.why());
        }
    } else {
        Result<SensorFound> found = findSensor(link_, nullptr, deadline);
        if (!found.ok()) {
            return told(found.why());
        }
        stopAnswered = found->stopAnswered;
    }
    Result<Done> prepared = prepareSensor(link_, deadline, stopAnswered);
    if (!prepared.ok()) {
        return told(prepared.why());
    }
    if (openedFor_ == OpenFor::Questions) {
        return Done{};
    }
    Result<ParametersRead> parameters = readParameters(link_, deadline);
    if (!parameters.ok()) {
        return told(parameters.why());
    }
    geometry_ = parameters->geometry;
    parameters_ = FieldsReply{std::move(parameters->fields), std::move(parameters->text)};
    lineRateBps_ = lineRateBps(parameters->arrivals);
    return Done{};
}

long SensorSession::bitRateBps() const {
    const LineSpeed* speed = stream_->lineSpeed();
    return speed != nullptr ? speed->bitRateBps() : 0;
}

long SensorSession::lineRateBps(const ScipLink::Arrivals& parametersArrival) const {
    const LineSpeed* speed = stream_->lineSpeed();
    if (speed == nullptr) {
        return 0;
    }
    // What the system knows of the port beats a guess from the pace of one
    // reply, which a host that reads late sees arrive all at once.
    if (std::optional<bool> carries = speed->carriesItsRate()) {
        return *carries ? speed->bitRateBps() : 0;
    }
    return cameAtLinePace(parametersArrival, speed->bitRateBps()) ? speed->bitRateBps() : 0;
}

Failed SensorSession::told(Failed why) const {
    // Bytes announced and gone before we read them: another program reads
    // this port, and whatever did not come went there.
    if (stream_->readsTakenElsewhere() > 0 &&
        (why.failure == Failure::NoReply || why.failure == Failure::NoValidReply ||
         why.failure == Failure::NotScip2 || why.failure == Failure::StaleStream)) {
        return failed(Failure::PortShared);
    }
    // A network sensor serves one client at a time and closes the door on
    // the next: a connection closed on us before a word says that, where on
    // a serial line it means the port went away.
    if (transport_ == Transport::Tcp && why.failure == Failure::LinkLost &&
        link_.wellFormedReplies() == 0) {
        if (link_.bytesReceived() == 0) {
            return failed(Failure::ClosedAtOnce);
        }
        return failed(Failure::NotScip2, "it sent " + std::to_string(link_.bytesReceived()) +
                                             " bytes, none a reply, and closed the connection");
    }
    // Found in the middle of a long reply and silent since: it was streaming
    // on a slow line, and what it still had to send filled the wait.
    if (foundMidReply_ && (why.failure == Failure::NoReply || why.failure == Failure::NotScip2)) {
        return failed(Failure::StaleStream, "at " + std::to_string(bitRateBps()) + " bit/s");
    }
    return why;
}

Result<FieldsReply> SensorSession::ask(const char* command, Deadline deadline) {
    if (link_.send(scip::commandLine(command), deadline) != LinkStatus::Ok) {
        return link_.missingReply(command);
    }
    Result<scip::Reply> reply = link_.awaitReply(command, scip::BodyKind::Fields, deadline);
    if (!reply.ok()) {
        return reply.why();
    }
    if (!scip::isOk(reply->status)) {
        return failed(Failure::NotScip2,
                      std::string(command) + " answered with status \"" + reply->status + "\"");
    }
    return FieldsReply{fieldsOf(*reply), std::move(reply->text)};
}

Result<Done> SensorSession::start(Deadline deadline, Taking taking, StepContent content) {
    if (openedFor_ == OpenFor::Questions) {
        return failed(Failure::NotConnected);  // no geometry to ask a stream of
    }
    Result<StreamStart> started = startStream(link_, geometry_, lineRateBps_, deadline, content);
    if (!started.ok() && started.why().failure == Failure::NotOffered) {
        return told(started.why());  // refused as unknown, or never sent: nothing runs
    }
    if (!started.ok()) {
        // Only a stream started without its acknowledgement could be
        // running: QT goes out, but nothing waits for the reply.
        (void)close(Deadline::now(link_.clock()));
        return told(started.why());
    }
    if (link_.hungUp()) {
        stream_->close();  // gone the moment it started: nothing will come
    }
    // Every scan is read by a thread of its own, so that each is taken, and
    // stamped, as it arrives; the newest only within each call.
    const ScanStream::Reading reading =
        taking == Taking::EveryScan ? ScanStream::Reading::OwnThread : ScanStream::Reading::InCalls;
    description_ = started->description;
    pace_ = started->pace;
    scans_.emplace(link_, *stream_, geometry_, description_, pace_, reading);
    return Done{};
}

Result<Scan> SensorSession::capture() {
    if (!scans_) {
        return failed(Failure::NotConnected);
    }
    return scans_->capture();
}

Result<Done> SensorSession::next(Scan& into) {
    if (!scans_) {
        return failed(Failure::NotConnected);
    }
    return scans_->next(into);
}

Result<Done> SensorSession::newest(Scan& into) {
    if (!scans_) {
        return failed(Failure::NotConnected);
    }
    return scans_->newest(into);
}

LinkHealth SensorSession::health() const {
    if (!scans_) {
        return LinkHealth{};
    }
    LinkHealth health = scans_->progress().health;
    health.scanInterval = description_.scanInterval;
    return health;
}

Result<bool> SensorSession::nextWithin(Scan& into, Clock::Duration slice) {
    if (!scans_) {
        return failed(Failure::NotConnected);
    }
    return scans_->nextWithin(into, slice);
}

Result<bool> SensorSession::newestWithin(Scan& into, Clock::Duration slice) {
    if (!scans_) {
        return failed(Failure::NotConnected);
    }
    return scans_->newestWithin(into, slice);
}

bool SensorSession::linkLost() const {
    return scans_ ? scans_->linkLost() : link_.hungUp();
}

std::chrono::milliseconds SensorSession::noScanTimeout() const {
    return scans_ ? scans_->noScanTimeout() : std::chrono::milliseconds::zero();
}

std::chrono::microseconds SensorSession::replyCrossing() const {
    return scans_ && pace_.lineRateBps > 0 ? pace_.replyInterval : std::chrono::microseconds(0);
}

Result<Done> SensorSession::stop(Deadline deadline) {
    scans_.reset();  // its reading thread ends: the link is ours again
    description_ = StreamDescription{};
    if (link_.hungUp()) {
        return failed(Failure::LinkLost);
    }
    Result<Done> stopped = stopStream(link_, deadline);
    if (link_.hungUp()) {
        stream_->close();
        return failed(Failure::LinkLost);
    }
    // The sensor has answered before, so a missing reply now says nothing of
    // its protocol (a stream's bytes make it look like noise): only that its
    // laser may still be on.
    return stopped.ok() ? stopped : Result<Done>(failed(Failure::StopUnanswered));
}

Result<Done> SensorSession::close(Deadline deadline) {
    Result<Done> stopped = stop(deadline);
    link_.markClosed();
    stream_->close();
    return stopped;
}

Result<std::unique_ptr<ByteStream>> openDevice(const std::string& device, long bitRateBps,
                                               Deadline deadline) {
    Result<DeviceAddress> address = parseDeviceAddress(device);
    if (!address.ok()) {
        return address.why();
    }
    if (address->transport == Transport::Tcp) {
        Result<std::unique_ptr<TcpStream>> connection =
            TcpStream::connect(address->host, address->port, deadline);
        if (!connection.ok()) {
            return connection.why();
        }
        return std::unique_ptr<ByteStream>(std::move(*connection));
    }
    Result<std::unique_ptr<SerialPort>> port = SerialPort::open(address->path, bitRateBps);
    if (!port.ok()) {
        return port.why();
    }
    return std::unique_ptr<ByteStream>(std::move(*port));
}

Result<std::unique_ptr<SensorSession>> openSession(const std::string& device, long bitRateBps,
                                                   Deadline deadline,
                                                   SensorSession::OpenFor openFor) {
    Result<std::unique_ptr<ByteStream>> stream = openDevice(device, bitRateBps, deadline);
    if (!stream.ok()) {
        return stream.why();
    }
    return SensorSession::open(std::move(*stream), bitRateBps, deadline, steadyClock(), openFor);
}

}  // namespace qrk
