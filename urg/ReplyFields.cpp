// SPDX-License-Identifier: Apache-2.0
#include "ReplyFields.h"

#include <algorithm>

namespace qrk {

// Splits each line of a reply into name and value, keeping the order sent, and offers lookup by
// name or a map of the result.
std::vector<SensorField> fieldsOf(const scip::Reply& reply) {
    std::vector<SensorField> fields;
    for (std::size_t i = 0; i < reply.body.size(); ++i) {
        const std::string& line = reply.body[i];
        SensorField field;
        // Only the first colon splits, so a value may contain more of them.
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            field.value = line;
        } else {
            field.name = line.substr(0, colon);
            field.value = line.substr(colon + 1);
        }
        // wrongSumLines holds indexes into reply.body, hence the loop by index.
        field.sumOk = std::find(reply.wrongSumLines.begin(), reply.wrongSumLines.end(), i) ==
                      reply.wrongSumLines.end();
        fields.push_back(std::move(field));
    }
    return fields;
}

// Returns the first match, unlike fieldMap(), where the last one wins. The pointer is valid only
// while `fields` lives unchanged.
const SensorField* findField(const std::vector<SensorField>& fields, const std::string& name) {
    for (const SensorField& field : fields) {
        if (field.name == name) {
            return &field;
        }
    }
    return nullptr;
}

std::map<std::string, std::string> fieldMap(const std::vector<SensorField>& fields) {
    std::map<std::string, std::string> named;
    for (const SensorField& field : fields) {
        if (!field.name.empty()) {
            named[field.name] = field.value;
        }
    }
    return named;
}

}  // namespace qrk
