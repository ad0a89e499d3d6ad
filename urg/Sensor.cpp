#include <urg/Sensor.h>

#include <chrono>
#include <utility>

#include "ConnectSequence.h"
#include "ErrorText.h"
#include "SensorQueries.h"
#include "SensorSession.h"

namespace qrk {

namespace {

using std::chrono::milliseconds;

// A sensor answers VV, II and MD at once; the longest reply, II, is about
// 200 bytes, which takes 0.1 s even at 19200 bit/s.
constexpr milliseconds REPLY_TIMEOUT(400);
// Stopping waits this long for QT's reply: enough for a sensor that answers
// at all, short enough for a program that must not hang on its way out; on a
// slow RS-232 line also as long as the scan reply crossing it, which comes
// first.
constexpr milliseconds STOP_TIMEOUT(300);

Deadline stopDeadline(const SensorSession& session) {
    return Deadline::after(STOP_TIMEOUT + session.replyCrossing());
}

}  // namespace

struct Sensor::Impl {
    std::unique_ptr<SensorSession> session;  // set while open
    Geometry geometry;
    SensorIdentity identity;
    LinkInfo link;
    Failure failure = Failure::None;
    std::string failureText;

    bool fail(Failure cause, const std::string& detail) {
        failure = cause;
        failureText = describeFailure(cause, link.device, detail);
        return false;
    }
    bool fail(const Failed& why) { return fail(why.failure, why.detail); }
    bool succeed() {
        failure = Failure::None;
        failureText.clear();
        return true;
    }
    // What is known of an open sensor goes with it.
    void forget() {
        session.reset();
        geometry = Geometry{};
        identity = SensorIdentity{};
        link = LinkInfo{link.device};
    }
};

Sensor::Sensor() : impl_(std::make_unique<Impl>()) {}

Sensor::~Sensor() {
    if (impl_) {
        (void)close();
    }
}

Sensor::Sensor(Sensor&& other) noexcept = default;

Sensor& Sensor::operator=(Sensor&& other) noexcept {
    if (this != &other) {
        (void)close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

bool Sensor::open(const std::string& device, long bitRateBps) {
    return openAs(device, bitRateBps, false);
}

bool Sensor::openForIdentity(const std::string& device, long bitRateBps) {
    return openAs(device, bitRateBps, true);
}

bool Sensor::openAs(const std::string& device, long bitRateBps, bool forIdentity) {
    (void)close();
    Impl& impl = *impl_;
    impl.link = LinkInfo{device};
    Result<std::unique_ptr<SensorSession>> opened = openSession(
        device, bitRateBps, Deadline::after(CONNECT_BUDGET),
        forIdentity ? SensorSession::OpenFor::Questions : SensorSession::OpenFor::Streaming);
    if (!opened.ok()) {
        return impl.fail(opened.why());
    }
    SensorSession& session = **opened;
    Result<SensorIdentity> identity = readIdentity(session, Deadline::after(REPLY_TIMEOUT));
    if (!identity.ok()) {
        return impl.fail(identity.why());
    }
    impl.identity = std::move(*identity);
    impl.geometry = session.geometry();
    impl.link.transport = session.transport();
    impl.link.bitRateBps = session.bitRateBps();
    impl.link.foundAtBps = session.foundAtBps();
    impl.session = std::move(*opened);
    return impl.succeed();
}

bool Sensor::isOpen() const {
    return impl_ && impl_->session != nullptr;
}

bool Sensor::close() {
    Impl& impl = *impl_;
    if (!impl.session) {
        return impl.succeed();
    }
    Result<Done> closed = switchOff(*impl.session, stopDeadline(*impl.session));
    impl.forget();
    return closed.ok() ? impl.succeed() : impl.fail(closed.why());
}

const Geometry& Sensor::geometry() const {
    return impl_->geometry;
}

const SensorIdentity& Sensor::identity() const {
    return impl_->identity;
}

const LinkInfo& Sensor::link() const {
    return impl_->link;
}

bool Sensor::readState(SensorState& state) {
    Impl& impl = *impl_;
    if (!impl.session || impl.session->streaming()) {
        return impl.fail(Failure::NotConnected, {});
    }
    Result<SensorState> read = qrk::readState(*impl.session, Deadline::after(REPLY_TIMEOUT));
    if (!read.ok()) {
        return impl.fail(read.why());
    }
    state = std::move(*read);
    return impl.succeed();
}

bool Sensor::start() {
    Impl& impl = *impl_;
    if (!impl.session) {
        return impl.fail(Failure::NotConnected, {});
    }
    if (impl.session->streaming()) {
        return impl.succeed();
    }
    if (impl.session->openedFor() != SensorSession::OpenFor::Streaming) {
        return impl.fail(Failure::NotConnected, {});
    }
    Result<Done> started = impl.session->start(Deadline::after(REPLY_TIMEOUT));
    if (!started.ok()) {
        impl.forget();  // the session has closed the link
        return impl.fail(started.why());
    }
    return impl.succeed();
}

bool Sensor::stop() {
    Impl& impl = *impl_;
    if (!impl.session || !impl.session->streaming()) {
        return impl.succeed();
    }
    Result<Done> stopped = impl.session->stop(stopDeadline(*impl.session));
    return stopped.ok() ? impl.succeed() : impl.fail(stopped.why());
}

bool Sensor::isStreaming() const {
    return impl_ && impl_->session && impl_->session->streaming();
}

bool Sensor::take(Scan& scan, bool newestOnly) {
    Impl& impl = *impl_;
    if (!impl.session) {
        scan.rangesMm.clear();
        return impl.fail(Failure::NotConnected, {});
    }
    Result<Done> taken = newestOnly ? impl.session->newest(scan) : impl.session->next(scan);
    if (!taken.ok()) {
        scan.rangesMm.clear();
        return impl.fail(taken.why());
    }
    return impl.succeed();
}

LinkHealth Sensor::linkHealth() const {
    return impl_->session ? impl_->session->health() : LinkHealth{};
}

bool Sensor::takeWithin(Scan& scan, bool newestOnly, std::chrono::milliseconds maxWait) {
    Impl& impl = *impl_;
    if (!impl.session) {
        scan.rangesMm.clear();
        return impl.fail(Failure::NotConnected, {});
    }
    Result<bool> taken = newestOnly ? impl.session->newestWithin(scan, maxWait)
                                    : impl.session->nextWithin(scan, maxWait);
    if (!taken.ok()) {
        scan.rangesMm.clear();
        return impl.fail(taken.why());
    }
    impl.succeed();
    return *taken;
}

bool Sensor::next(Scan& scan, std::chrono::milliseconds maxWait) {
    return takeWithin(scan, false, maxWait);
}

bool Sensor::latest(Scan& scan, std::chrono::milliseconds maxWait) {
    return takeWithin(scan, true, maxWait);
}

bool Sensor::next(Scan& scan) {
    return take(scan, false);
}

bool Sensor::latest(Scan& scan) {
    return take(scan, true);
}

Failure Sensor::failure() const {
    return impl_->failure;
}

const char* Sensor::what() const {
    return impl_->failureText.c_str();
}

}  // namespace qrk
