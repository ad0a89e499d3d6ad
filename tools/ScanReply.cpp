#include "ScanReply.h"

#include <algorithm>
#include <optional>

#include "ScipCodec.h"

namespace qrk::sim {

namespace {

struct Field {
    std::size_t offset;
    std::size_t width;
    const char* notNumericStatus;
    int ScanParameters::*target;
};

const Field SCAN_FIELDS[] = {
    {0, 4, "01", &ScanParameters::startStep},  {4, 4, "02", &ScanParameters::endStep},
    {8, 2, "03", &ScanParameters::cluster},    {10, 1, "06", &ScanParameters::skipScans},
    {11, 2, "07", &ScanParameters::scanCount},
};
constexpr std::size_t SINGLE_SCAN_FIELDS = 3;

}  // namespace

ScanParse parseScanParameters(std::string_view digits, bool stream, int lastMeasurementStep) {
    ScanParse parse;
    std::size_t fields = stream ? std::size(SCAN_FIELDS) : SINGLE_SCAN_FIELDS;
    for (std::size_t i = 0; i < fields; ++i) {
        const Field& field = SCAN_FIELDS[i];
        std::optional<long> value = scip::decimalValue(digits.substr(field.offset, field.width));
        if (!value) {
            parse.status = field.notNumericStatus;
            return parse;
        }
        parse.parameters.*field.target = static_cast<int>(*value);
    }
    if (parse.parameters.endStep > lastMeasurementStep) {
        parse.status = "04";
    } else if (parse.parameters.endStep < parse.parameters.startStep) {
        parse.status = "05";
    } else {
        parse.status = "00";
    }
    return parse;
}

std::vector<long> selectRanges(const std::vector<long>& rangesMm, const ScanParameters& parameters,
                               long minDistanceMm) {
    const int group = std::max(parameters.cluster, 1);
    std::vector<long> values;
    for (int first = parameters.startStep; first <= parameters.endStep; first += group) {
        int last = std::min(first + group - 1, parameters.endStep);
        std::optional<long> nearest;
        long smallestCode = rangesMm[static_cast<std::size_t>(first)];
        for (int step = first; step <= last; ++step) {
            long range = rangesMm[static_cast<std::size_t>(step)];
            if (range >= minDistanceMm) {
                nearest = std::min(nearest.value_or(range), range);
            } else {
                smallestCode = std::min(smallestCode, range);
            }
        }
        values.push_back(nearest.value_or(smallestCode));
    }
    return values;
}

std::string scanBody(long wireTimestampMs, const std::vector<long>& values, int width) {
    const long largest = scip::largestValue(width);
    std::vector<long> carried;
    carried.reserve(values.size());
    for (long value : values) {
        carried.push_back(std::clamp(value, 0L, largest));
    }
    std::string body =
        scip::withChecksum(scip::encodeValue(wireTimestampMs, scip::TIMESTAMP_CHARS));
    body += scip::LF;
    body += scip::encodeDataLines(carried, width);
    return body;
}

}  // namespace qrk::sim
