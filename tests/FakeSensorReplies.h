// SPDX-License-Identifier: Apache-2.0
#pragma once

// Reply bytes as a sensor sends them, built with the codec, for tests that
// script a FakeByteStream.

#include <string>
#include <utility>
#include <vector>

#include "ScipCodec.h"

namespace qrk::test {

// "<echo>\n<status><sum>\n\n", the shape of every reply without a body.
inline std::string bareReply(const std::string& echo, const std::string& status) {
    return echo + "\n" + scip::withChecksum(status) + "\n\n";
}

// One scan reply of an MD stream: status 99, time stamp, 3-character ranges.
inline std::string scanReply(const std::string& echo, long timestampMs,
                             const std::vector<long>& rangesMm) {
    return echo + "\n" + scip::withChecksum(scip::SCAN_DATA_STATUS) + "\n" +
           scip::withChecksum(scip::encodeValue(timestampMs, scip::TIMESTAMP_CHARS)) + "\n" +
           scip::encodeDataLines(rangesMm, scip::RANGE_CHARS) + "\n";
}

// A "NAME:value;S" line of a PP, VV or II reply; with `wrongSum` set, that
// byte stands in place of its sum.
struct SentField {
    std::string name;
    std::string value;
    char wrongSum = '\0';
};
using SentFields = std::vector<SentField>;

// The reply to `command` (PP, VV, II): status 00, then these field lines in
// this order.
inline std::string fieldsReply(const std::string& command, const SentFields& fields) {
    std::string reply = command + "\n" + scip::withChecksum(scip::OK_STATUS) + "\n";
    for (const SentField& field : fields) {
        std::string line = scip::fieldLine(field.name, field.value);
        if (field.wrongSum != '\0') {
            line.back() = field.wrongSum;
        }
        reply += line + "\n";
    }
    return reply + "\n";
}

// PP's fields as a sensor of the A240 class (urg-sim --model A240) sends them.
inline const SentFields A240_PARAMETERS = {{"MODL", "SIM-URG"}, {"DMIN", "20"}, {"DMAX", "5600"},
                                           {"ARES", "1024"},    {"AMIN", "44"}, {"AMAX", "725"},
                                           {"AFRT", "384"},     {"SCAN", "600"}};

}  // namespace qrk::test
