#include <urg/Sensor.h>

#include <chrono>
#include <utility>

#include "ConnectSequence.h"
#include "ErrorText.h"
#include "SensorSession.h"

namespace qrk {

namespace {

using std::chrono::milliseconds;

// A sensor answers VV, II and MD at once; the longest reply, II, is about
// 200 bytes, which takes 0.1 s even at 19200 bit/s.
constexpr milliseconds REPLY_TIMEOUT(400);
// Stopping waits this long for QT's reply: enough for a sensor that answers
// at all, short enough for a program that must not hang on its way out.
constexpr milliseconds STOP_TIMEOUT(300);

std::string fieldValue(const std::vector<SensorField>& fields, const char* name) {
    const SensorField* field = findField(fields, name);
    return field != nullptr ? field->value : std::string();
}

SensorIdentity identityOf(std::vector<SensorField> version, std::vector<SensorField> parameters) {
    SensorIdentity identity;
    identity.vendor = fieldValue(version, "VEND");
    identity.product = fieldValue(version, "PROD");
    identity.firmware = fieldValue(version, "FIRM");
    identity.protocol = fieldValue(version, "PROT");
    identity.serialNumber = fieldValue(version, "SERI");
    identity.model = fieldValue(parameters, "MODL");
    identity.versionFields = std::move(version);
    identity.parameterFields = std::move(parameters);
    return identity;
}

SensorState stateOf(std::vector<SensorField> fields) {
    SensorState state;
    state.laser = fieldValue(fields, "LASR");
    state.motorSpeed = fieldValue(fields, "SCSP");
    state.measurementMode = fieldValue(fields, "MESM");
    state.bitRate = fieldValue(fields, "SBPS");
    state.sensorTime = fieldValue(fields, "TIME");
    state.status = fieldValue(fields, "STAT");
    state.fields = std::move(fields);
    return state;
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
    (void)close();
    Impl& impl = *impl_;
    impl.link = LinkInfo{device};
    Result<std::unique_ptr<SensorSession>> opened =
        openSession(device, bitRateBps, Deadline::after(CONNECT_BUDGET));
    if (!opened.ok()) {
        return impl.fail(opened.why());
    }
    SensorSession& session = **opened;
    Result<std::vector<SensorField>> version =
        session.ask(scip::VERSION_COMMAND, Deadline::after(REPLY_TIMEOUT));
    if (!version.ok()) {
        return impl.fail(session.told(version.why()));
    }
    impl.identity = identityOf(std::move(*version), session.parameterFields());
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
    Result<Done> closed = impl.session->close(Deadline::after(STOP_TIMEOUT));
    impl.forget();
    if (!closed.ok()) {
        // It has answered before: no reply now says nothing of the protocol,
        // only that the laser's state is unknown.
        return closed.failure() == Failure::LinkLost ? impl.fail(closed.why())
                                                     : impl.fail(Failure::StopUnanswered, {});
    }
    return impl.succeed();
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
    Result<std::vector<SensorField>> fields =
        impl.session->ask(scip::STATUS_COMMAND, Deadline::after(REPLY_TIMEOUT));
    if (!fields.ok()) {
        return impl.fail(impl.session->told(fields.why()));
    }
    state = stateOf(std::move(*fields));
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
    Result<Done> stopped = impl.session->stop(Deadline::after(STOP_TIMEOUT));
    return stopped.ok() ? impl.succeed() : impl.fail(stopped.why());
}

bool Sensor::isStreaming() const {
    return impl_ && impl_->session && impl_->session->streaming();
}

bool Sensor::capture(Scan& scan) {
    Impl& impl = *impl_;
    scan.rangesMm.clear();
    scan.sensorTime = std::chrono::milliseconds::zero();
    if (!impl.session) {
        return impl.fail(Failure::NotConnected, {});
    }
    Result<Scan> captured = impl.session->capture();
    if (!captured.ok()) {
        return impl.fail(captured.why());
    }
    scan = std::move(*captured);
    return impl.succeed();
}

Failure Sensor::failure() const {
    return impl_->failure;
}

const char* Sensor::what() const {
    return impl_->failureText.c_str();
}

}  // namespace qrk
