// SPDX-License-Identifier: Apache-2.0
#pragma once

// The "NAME:value" lines of a VV, PP or II reply as the sensor sent them,
// each with whether its sum verified.

#include <map>
#include <string>
#include <vector>

#include <urg/SensorInfo.h>

#include "ScipCodec.h"

namespace qrk {

// A Fields reply: its lines, and its bytes as received.
struct FieldsReply {
    std::vector<SensorField> fields;
    std::string text;
};

// The lines of a Fields reply (scip::BodyKind::Fields), in the order sent.
std::vector<SensorField> fieldsOf(const scip::Reply& reply);

// The field called `name` in `fields`, or null when the sensor sent none.
const SensorField* findField(const std::vector<SensorField>& fields, const std::string& name);

// The named fields by name; of two with one name the later one counts.
std::map<std::string, std::string> fieldMap(const std::vector<SensorField>& fields);

}  // namespace qrk
