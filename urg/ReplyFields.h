#pragma once

// The "NAME:value" lines of a VV, PP or II reply as the sensor sent them,
// each with whether its sum verified.

#include <map>
#include <string>
#include <vector>

#include "ScipCodec.h"

namespace qrk {

// One "NAME:value" line of a VV, PP or II reply.
struct ReportField {
    std::string name;   // "VEND"; empty for a line without "NAME:"
    std::string value;  // as sent, a "<-" comment included; a line without a name whole
    bool sumOk = true;  // false: its sum did not verify (some units send such lines)
};

// The lines of a Fields reply (scip::BodyKind::Fields), in the order sent.
std::vector<ReportField> fieldsOf(const scip::Reply& reply);

// The field called `name` in `fields`, or null when the sensor sent none.
const ReportField* findField(const std::vector<ReportField>& fields, const std::string& name);

// The named fields by name; of two with one name the later one counts.
std::map<std::string, std::string> fieldMap(const std::vector<ReportField>& fields);

}  // namespace qrk
