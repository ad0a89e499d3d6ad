// SPDX-License-Identifier: Apache-2.0
// Field lines as PP, VV and II send them, built from any text: every line of
// the input is a field, NAME up to its first ':' and the rest its value.
// Properties: fieldLine's lines, whatever their sum byte (';' included), are
// judged right by the parser and parsed back to the same NAME:value, and parseFields
// gives each name its last value.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "ScipCodec.h"

namespace scip = qrk::scip;

namespace {

constexpr std::string_view REPLY_HEAD = "PP\n00P\n";

struct Field {
    std::string_view name;
    std::string_view value;
};

std::vector<Field> fieldsOf(std::string_view text) {
    std::vector<Field> fields;
    while (!text.empty()) {
        std::size_t end = text.find(scip::LF);
        std::string_view line = text.substr(0, end);
        std::size_t colon = line.find(':');
        fields.push_back(colon == std::string_view::npos
                             ? Field{line, {}}
                             : Field{line.substr(0, colon), line.substr(colon + 1)});
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Field> fields = fieldsOf(fuzz::asText(data, size));
    std::string block(REPLY_HEAD);
    std::map<std::string, std::string> expected;
    for (const Field& field : fields) {
        std::string line = scip::fieldLine(field.name, field.value);
        FUZZ_CHECK(line.size() == field.name.size() + field.value.size() + 3);
        FUZZ_CHECK(line.back() == fuzz::referenceSum(line.substr(0, line.size() - 2)));
        block += line + scip::LF;
        expected[std::string(field.name)] = std::string(field.value);
    }
    block += scip::LF;

    scip::ParsedReply parsed = scip::parseReply(block, scip::BodyKind::Fields);
    FUZZ_CHECK(parsed.ok());
    FUZZ_CHECK(parsed->wrongSumLines.empty());
    FUZZ_CHECK(parsed->body.size() == fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        FUZZ_CHECK(parsed->body[i] ==
                   std::string(fields[i].name) + ':' + std::string(fields[i].value));
    }
    FUZZ_CHECK(scip::parseFields(parsed->body) == expected);
    return 0;
}
