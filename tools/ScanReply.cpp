#include "ScanReply.h"

#include <algorithm>
#include <optional>

namespace qrk::sim {

namespace {

struct Field {
    std::size_t offset;
    std::size_t width;
    const char* notNumericStatus;
    int scip::ScanRequest::*target;
};

const Field SCAN_FIELDS[] = {
    {0, 4, "01", &scip::ScanRequest::startStep},  {4, 4, "02", &scip::ScanRequest::endStep},
    {8, 2, "03", &scip::ScanRequest::cluster},    {10, 1, "06", &scip::ScanRequest::skipScans},
    {11, 2, "07", &scip::ScanRequest::scanCount},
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
        parse.request.*field.target = static_cast<int>(*value);
    }
    if (parse.request.endStep > lastMeasurementStep) {
        parse.status = "04";
    } else if (parse.request.endStep < parse.request.startStep) {
        parse.status = "05";
    } else {
        parse.status = "00";
    }
    return parse;
}

std::vector<long> selectRanges(const std::vector<long>& rangesMm, const scip::ScanRequest& request,
                               long minDistanceMm) {
    const int group = std::max(request.cluster, 1);
    std::vector<long> values;
    for (int first = request.startStep; first <= request.endStep; first += group) {
        int last = std::min(first + group - 1, request.endStep);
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
