#include "SensorQueries.h"

#include <utility>

#include "ReplyFields.h"
#include "ScipCodec.h"
#include "SensorParameters.h"

namespace qrk {

namespace {

std::string fieldValue(const std::vector<SensorField>& fields, const char* name) {
    const SensorField* field = findField(fields, name);
    return field != nullptr ? field->value : std::string();
}

}  // namespace

Result<SensorIdentity> readIdentity(SensorSession& session, Deadline deadline) {
    Result<std::vector<SensorField>> version = session.ask(scip::VERSION_COMMAND, deadline);
    if (!version.ok()) {
        return session.told(version.why());
    }
    SensorIdentity identity;
    identity.vendor = fieldValue(*version, "VEND");
    identity.product = fieldValue(*version, "PROD");
    identity.firmware = fieldValue(*version, "FIRM");
    identity.protocol = fieldValue(*version, "PROT");
    identity.serialNumber = fieldValue(*version, "SERI");
    identity.model = fieldValue(session.parameterFields(), scip::MODEL_FIELD);
    identity.versionFields = std::move(*version);
    identity.parameterFields = session.parameterFields();
    return identity;
}

Result<SensorState> readState(SensorSession& session, Deadline deadline) {
    Result<std::vector<SensorField>> fields = session.ask(scip::STATUS_COMMAND, deadline);
    if (!fields.ok()) {
        return session.told(fields.why());
    }
    SensorState state;
    state.laser = fieldValue(*fields, "LASR");
    state.motorSpeed = fieldValue(*fields, "SCSP");
    state.measurementMode = fieldValue(*fields, "MESM");
    state.bitRate = fieldValue(*fields, "SBPS");
    state.sensorTime = fieldValue(*fields, "TIME");
    state.status = fieldValue(*fields, "STAT");
    state.fields = std::move(*fields);
    return state;
}

Result<Done> switchOff(SensorSession& session, Deadline deadline) {
    Result<Done> closed = session.close(deadline);
    if (closed.ok()) {
        return closed;
    }
    // It has answered before: no reply now says nothing of the protocol,
    // only that the laser's state is unknown.
    return closed.failure() == Failure::LinkLost ? Result<Done>(session.told(closed.why()))
                                                 : Result<Done>(failed(Failure::StopUnanswered));
}

}  // namespace qrk
