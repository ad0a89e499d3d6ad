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

// A PP reply with these fields, in this order.
inline std::string parametersReply(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string reply = "PP\n" + scip::withChecksum("00") + "\n";
    for (const auto& [name, value] : fields) {
        reply += scip::fieldLine(name, value) + "\n";
    }
    return reply + "\n";
}

}  // namespace qrk::test
