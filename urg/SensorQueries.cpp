// SPDX-License-Identifier: Apache-2.0
#include "SensorQueries.h"

#include <utility>

#include "ReplyFields.h"
#include "ScipCodec.h"
#include "SensorParameters.h"

namespace qrk {

namespace {

// Turns sensor replies into structs of named strings and ends the session. Both readers ask one
// command, pass a failure through the session's told(), copy out the values they know, then move
// the whole reply into the result. A field the sensor did not send becomes an empty string, not a
// failure.
std::string fieldValue(const std::vector<SensorField>& fields, const char* name) {
    const SensorField* field = findField(fields, name);
    return field != nullptr ? field->value : std::string();
}

}  // namespace

Result<SensorIdentity> readIdentity(SensorSession& session, Deadline deadline) {
    Result<FieldsReply> version = session.ask(scip::VERSION_COMMAND, deadline);
    if (!version.ok()) {
        return session.told(version.why());
    }
    const std::vector<SensorField>& fields = version->fields;
    SensorIdentity identity;
    identity.vendor = fieldValue(fields, "VEND");
    identity.product = fieldValue(fields, "PROD");
    identity.firmware = fieldValue(fields, "FIRM");
    identity.protocol = fieldValue(fields, "PROT");
    identity.serialNumber = fieldValue(fields, "SERI");
    // Sends nothing: bringUp() stored these parameters. A session opened for Questions has none,
    // so the model stays empty there.
    identity.model = fieldValue(session.parameters().fields, scip::MODEL_FIELD);
    // Must follow the lookups above, since `fields` refers to the vector emptied here.
    identity.versionFields = std::move(version->fields);
    identity.versionReply = std::move(version->text);
    identity.parameterFields = session.parameters().fields;
    identity.parameterReply = session.parameters().text;
    return identity;
}

Result<SensorState> readState(SensorSession& session, Deadline deadline) {
    Result<FieldsReply> reply = session.ask(scip::STATUS_COMMAND, deadline);
    if (!reply.ok()) {
        return session.told(reply.why());
    }
    const std::vector<SensorField>& fields = reply->fields;
    SensorState state;
    state.laser = fieldValue(fields, "LASR");
    state.motorSpeed = fieldValue(fields, "SCSP");
    state.measurementMode = fieldValue(fields, "MESM");
    state.bitRate = fieldValue(fields, "SBPS");
    state.sensorTime = fieldValue(fields, "TIME");
    state.status = fieldValue(fields, "STAT");
    // Last for the same reason: `fields` is an alias of this vector.
    state.fields = std::move(reply->fields);
    state.reply = std::move(reply->text);
    return state;
}

Result<Done> switchOff(SensorSession& session, Deadline deadline) {
    // The stream is closed even when this fails, so a second attempt needs a new session.
    // StopUnanswered passes through told() unchanged.
    Result<Done> closed = session.close(deadline);
    return closed.ok() ? closed : Result<Done>(session.told(closed.why()));
}

}  // namespace qrk
