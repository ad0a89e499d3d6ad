// SPDX-License-Identifier: Apache-2.0
#include <urg/Sensor.h>

#include <algorithm>
#include <chrono>
#include <optional>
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
Deadline stopDeadline(const SensorSession& session) {
    return Deadline::after(STOP_TIMEOUT + session.replyCrossing());
}

}  // namespace

// Hidden, though the class it belongs to is exported: nothing of it is the
// library's interface.
struct __attribute__((visibility("hidden"))) Sensor::Impl {
    std::unique_ptr<SensorSession> session;  // set while open
    Geometry geometry;
    SensorIdentity identity;
    LinkInfo link;
    Failure failure = Failure::None;
    std::string failureText;
    std::chrono::nanoseconds timeOffset{0};

    bool fail(Failure cause, const std::string& detail) {
        failure = cause;
        failureText =
            describeFailure(cause, link.device, detail, AnotherDevice::AsTheProgramNamesIt);
        return false;
    }
    bool fail(const Failed& why) { return fail(why.failure, why.detail); }
    bool succeed() {
        failure = Failure::None;
        failureText.clear();
        return true;
    }
    // The oldest scan not handed out, or the newest, into `scan`, waiting
    // at most `maxWait` when given: false with failure None when it passed.
    bool take(Scan& scan, bool newestOnly, std::optional<std::chrono::milliseconds> maxWait) {
        if (!session) {
            scan.rangesMm.clear();
            return fail(Failure::NotConnected, {});
        }
        Result<bool> taken = !maxWait     ? wholeWait(scan, newestOnly)
                             : newestOnly ? session->newestWithin(scan, *maxWait)
                                          : session->nextWithin(scan, *maxWait);
        if (!taken.ok()) {
            scan.rangesMm.clear();
            return fail(taken.why());
        }
        succeed();
        if (*taken) {
            scan.measuredAt +=
                std::chrono::duration_cast<std::chrono::system_clock::duration>(timeOffset);
            scan.measuredAtSteady +=
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeOffset);
        }
        return *taken;
    }
    Result<bool> wholeWait(Scan& scan, bool newestOnly) {
        Result<Done> taken = newestOnly ? session->newest(scan) : session->next(scan);
        return taken.ok() ? Result<bool>(true) : Result<bool>(taken.why());
    }

    // Opens `device` (a sensor that is open was closed first), to stream or
    // for its identity only.
    bool open(const std::string& device, long bitRateBps, bool forIdentity);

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

// The object moved from is left closed, as a new one, not empty: every call
// on it stays safe.
Sensor::Sensor(Sensor&& other) noexcept : impl_(std::make_unique<Impl>()) {
    std::swap(impl_, other.impl_);
}

Sensor& Sensor::operator=(Sensor&& other) noexcept {
    if (this != &other) {
        (void)close();
        std::swap(impl_, other.impl_);
    }
    return *this;
}

bool Sensor::open(const std::string& device, long bitRateBps) {
    (void)close();
    return impl_->open(device, bitRateBps, false);
}

bool Sensor::openForIdentity(const std::string& device, long bitRateBps) {
    (void)close();
    return impl_->open(device, bitRateBps, true);
}

bool Sensor::Impl::open(const std::string& device, long bitRateBps, bool forIdentity) {
    link = LinkInfo{device};
    Result<std::unique_ptr<SensorSession>> opened = openSession(
        device, bitRateBps, Deadline::after(CONNECT_BUDGET),
        forIdentity ? SensorSession::OpenFor::Questions : SensorSession::OpenFor::Streaming);
    if (!opened.ok()) {
        return fail(opened.why());
    }
    SensorSession& openedSession = **opened;
    Result<SensorIdentity> read = readIdentity(openedSession, Deadline::after(REPLY_TIMEOUT));
    if (!read.ok()) {
        return fail(read.why());
    }
    identity = std::move(*read);
    geometry = openedSession.geometry();
    link.transport = openedSession.transport();
    link.bitRateBps = openedSession.bitRateBps();
    link.foundAtBps = openedSession.foundAtBps();
    session = std::move(*opened);
    return succeed();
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

const StreamDescription& Sensor::stream() const {
    static const StreamDescription none;
    return impl_->session ? impl_->session->stream() : none;
}

void Sensor::setTimeOffset(std::chrono::nanoseconds offset) {
    impl_->timeOffset =
        std::clamp<std::chrono::nanoseconds>(offset, -MAX_TIME_OFFSET, MAX_TIME_OFFSET);
}

std::chrono::nanoseconds Sensor::timeOffset() const {
    return impl_->timeOffset;
}

LinkHealth Sensor::linkHealth() const {
    return impl_->session ? impl_->session->health() : LinkHealth{};
}

bool Sensor::next(Scan& scan, std::chrono::milliseconds maxWait) {
    return impl_->take(scan, false, maxWait);
}

bool Sensor::latest(Scan& scan, std::chrono::milliseconds maxWait) {
    return impl_->take(scan, true, maxWait);
}

bool Sensor::next(Scan& scan) {
    return impl_->take(scan, false, std::nullopt);
}

bool Sensor::latest(Scan& scan) {
    return impl_->take(scan, true, std::nullopt);
}

Failure Sensor::failure() const {
    return impl_->failure;
}

const char* Sensor::what() const {
    return impl_->failureText.c_str();
}

}  // namespace qrk
