// SPDX-License-Identifier: Apache-2.0
#include <urg/Sensor.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "SensorImpl.h"
#include "SensorQueries.h"

namespace qrk {

namespace {

// What NotConnected tells a Sensor's caller was missing.
constexpr char NOT_OPEN[] = "not open (open() has not succeeded since the sensor was closed)";
constexpr char NO_STREAM[] = "no stream runs (start() has not succeeded since it stopped)";
constexpr char STREAMING[] = "a stream runs (stop() it first: a streaming sensor is not asked)";
constexpr char IDENTITY_ONLY[] = "opened for its identity only (open() it to start a stream)";

// Measured from the call, so build it right before the wait it limits. It reads the session, which
// must still exist: close() calls it before forget().
Deadline stopDeadline(const SensorSession& session) {
    return Deadline::after(STOP_TIMEOUT + session.replyCrossing());
}

}  // namespace

// Records the cause for failure() and what(), and returns false so that a caller can end with
// `return fail(...)`. The text names link.device, which is why forget() keeps that field.
bool Sensor::Impl::fail(Failure cause, const std::string& detail) {
    failure = cause;
    failureText = describeFailure(cause, link.device, detail, another);
    return false;
}

bool Sensor::Impl::succeed() {
    failure = Failure::None;
    failureText.clear();
    return true;
}

// Expects the previous session to be closed already. On failure nothing but `link` and the failure
// has changed, so the sensor stays closed.
bool Sensor::Impl::open(const std::string& device, long bitRateBps, SensorSession::OpenFor openFor,
                        Deadline deadline) {
    // Set before the attempt, so that a failure text names the device just tried and no transport
    // or bit rate of an earlier link remains.
    link = LinkInfo{device};
    Result<std::unique_ptr<SensorSession>> opened =
        openSession(device, bitRateBps, deadline, openFor);
    if (!opened.ok()) {
        return fail(opened.why());
    }
    session = std::move(*opened);
    geometry = session->geometry();
    link.transport = session->transport();
    link.bitRateBps = session->bitRateBps();
    link.foundAtBps = session->foundAtBps();
    return succeed();
}

// Needs a session, which it dereferences unchecked. Qualified with qrk:: inside, as the member of
// the same name hides the free function.
bool Sensor::Impl::readIdentity(Deadline deadline) {
    Result<SensorIdentity> read = qrk::readIdentity(*session, deadline);
    if (!read.ok()) {
        forget();  // closes the line; sends nothing more
        return fail(read.why());
    }
    identity = std::move(*read);
    return succeed();
}

bool Sensor::Impl::start(Deadline deadline, SensorSession::Taking taking, StepContent content) {
    if (!session) {
        return fail(Failure::NotConnected, NOT_OPEN);
    }
    // A running stream goes on as it is: `taking` and `content` of this call are ignored, so
    // changing them takes a stop() first.
    if (session->streaming()) {
        return succeed();
    }
    if (session->openedFor() != SensorSession::OpenFor::Streaming) {
        return fail(Failure::NotConnected, IDENTITY_ONLY);
    }
    Result<Done> started = session->start(deadline, taking, content);
    // Tested before the general case below, which would forget the session.
    if (!started.ok() && started.why().failure == Failure::NotOffered) {
        return fail(started.why());  // still open, for what the sensor does offer
    }
    if (!started.ok()) {
        forget();  // the session has closed the link
        return fail(started.why());
    }
    return succeed();
}

// True when `scan` was filled. False has two meanings, told apart by failure(): None when maxWait
// ran out without a scan, anything else when the take failed. Without maxWait only the second can
// occur.
bool Sensor::Impl::take(Scan& scan, bool newestOnly,
                        std::optional<std::chrono::milliseconds> maxWait) {
    if (!session || !session->streaming()) {
        // Ranges left from an earlier call must not pass for a new scan.
        scan.rangesMm.clear();
        return fail(Failure::NotConnected, session ? NO_STREAM : NOT_OPEN);
    }
    Result<bool> taken = true;
    if (!maxWait) {
        Result<Done> whole = newestOnly ? session->newest(scan) : session->next(scan);
        taken = whole.ok() ? Result<bool>(true) : Result<bool>(whole.why());
    } else {
        taken = newestOnly ? session->newestWithin(scan, *maxWait)
                           : session->nextWithin(scan, *maxWait);
    }
    if (!taken.ok()) {
        scan.rangesMm.clear();
        return fail(taken.why());
    }
    succeed();
    if (*taken) {
        // Only for a scan just delivered: after a wait that ran out, `scan` may still hold times
        // already shifted. The cast truncates toward zero where the clock ticks coarser than 1 ns:
        // with 100 ns ticks, an offset of 250 ns adds 200 ns.
        scan.measuredAt +=
            std::chrono::duration_cast<std::chrono::system_clock::duration>(timeOffset);
        scan.measuredAtSteady +=
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeOffset);
    }
    return *taken;
}

// Succeeds when nothing streams, open or not. The session is kept either way, even when stopping
// failed.
bool Sensor::Impl::stop() {
    if (!session || !session->streaming()) {
        return succeed();
    }
    Result<Done> stopped = session->stop(stopDeadline(*session));
    return stopped.ok() ? succeed() : fail(stopped.why());
}

bool Sensor::Impl::close() {
    if (!session) {
        return succeed();
    }
    Result<Done> closed = switchOff(*session, stopDeadline(*session));
    // Done whatever switchOff() returned: a close() that reports failure still leaves the sensor
    // closed.
    forget();
    return closed.ok() ? succeed() : fail(closed.why());
}

// Back to the closed state, except for the device name, the time offset and the last failure,
// which outlive the session.
void Sensor::Impl::forget() {
    session.reset();
    geometry = Geometry{};
    identity = SensorIdentity{};
    link = LinkInfo{link.device};
}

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

// Closing first means `other` receives a closed Impl in the swap, along with this object's old
// time offset and last failure. Without the self-check, assigning a sensor to itself would close
// it.
Sensor& Sensor::operator=(Sensor&& other) noexcept {
    if (this != &other) {
        (void)close();
        std::swap(impl_, other.impl_);
    }
    return *this;
}

// The && matters: readIdentity() needs the session that a successful open() leaves. Its deadline
// starts only then, so a slow connection does not eat into the time for the identity.
bool Sensor::open(const std::string& device, long bitRateBps) {
    (void)close();
    return impl_->open(device, bitRateBps, SensorSession::OpenFor::Streaming,
                       Deadline::after(CONNECT_BUDGET)) &&
           impl_->readIdentity(Deadline::after(REPLY_TIMEOUT));
}

// As open(), but start() will refuse this session with IDENTITY_ONLY; readState() accepts it.
bool Sensor::openForIdentity(const std::string& device, long bitRateBps) {
    (void)close();
    return impl_->open(device, bitRateBps, SensorSession::OpenFor::Questions,
                       Deadline::after(CONNECT_BUDGET)) &&
           impl_->readIdentity(Deadline::after(REPLY_TIMEOUT));
}

bool Sensor::isOpen() const {
    return impl_ && impl_->session != nullptr;
}

bool Sensor::close() {
    return impl_->close();
}

// Refers to a field that open() and close() overwrite in place: copy it to keep the values.
const Geometry& Sensor::geometry() const {
    return impl_->geometry;
}

const SensorIdentity& Sensor::identity() const {
    return impl_->identity;
}

const LinkInfo& Sensor::link() const {
    return impl_->link;
}

// `state` is written only on success. A failed read leaves the session open.
bool Sensor::readState(SensorState& state) {
    Impl& impl = *impl_;
    if (!impl.session || impl.session->streaming()) {
        return impl.fail(Failure::NotConnected, impl.session ? STREAMING : NOT_OPEN);
    }
    Result<SensorState> read = qrk::readState(*impl.session, Deadline::after(REPLY_TIMEOUT));
    if (!read.ok()) {
        return impl.fail(read.why());
    }
    state = std::move(*read);
    return impl.succeed();
}

bool Sensor::start() {
    return start(StepContent::Distance);
}

bool Sensor::start(StepContent content) {
    return impl_->start(Deadline::after(REPLY_TIMEOUT), SensorSession::Taking::EveryScan, content);
}

bool Sensor::stop() {
    return impl_->stop();
}

bool Sensor::isStreaming() const {
    return impl_ && impl_->session && impl_->session->streaming();
}

const StreamDescription& Sensor::stream() const {
    // Static, so that the reference returned without a session stays valid.
    static const StreamDescription none;
    return impl_->session ? impl_->session->stream() : none;
}

// Out-of-range offsets are clamped silently. Applies to scans taken from now on, and stays set
// across close() and open().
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

// The pointer is into failureText, which succeed() clears too: copy the text before the next call
// that can succeed or fail.
const char* Sensor::what() const {
    return impl_->failureText.c_str();
}

}  // namespace qrk
