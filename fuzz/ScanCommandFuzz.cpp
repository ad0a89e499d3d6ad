// SPDX-License-Identifier: Apache-2.0
// The scan-command parser over any bytes. The first two bytes give the last
// step the sensor measures (0 to 9999); the rest is the command, and also the
// fields of a request to build. Properties:
// - parseScanCommand accepts a command, or refuses it with a status, exactly
//   as a plain second reading of the protocol's layout does (symbol, length,
//   each field's digits in order, the end step against the last step, then
//   against the start step); the tag after ';' counts for nothing;
// - an accepted command is the text the builder makes of its request;
// - every valid request, built by streamCommand (or as one scan) and read
//   back, is the request itself (one scan without interval and scan count).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "ScipCodec.h"

namespace scip = qrk::scip;

namespace {

constexpr int STEP_VALUES = 10000;  // four decimal digits
constexpr std::size_t LAST_STEP_BYTES = 2;
constexpr int STEP_VALUE_KINDS = 5;  // scip::StepValues' members

// A field of the command as the protocol lays it out: its width and the
// status of a reply to a command in which it is not all digits.
struct Field {
    std::size_t width;
    const char* notNumeric;
};
constexpr Field FIELDS[] = {{4, "01"}, {4, "02"}, {2, "03"}, {1, "06"}, {2, "07"}};
constexpr std::size_t SINGLE_SCAN_FIELDS = 3;
constexpr std::size_t STREAM_FIELDS = 5;

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

long number(std::string_view digits) {
    long value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// The status a sensor answers `command` with, read plainly; "00" when it
// serves it.
std::string referenceStatus(std::string_view command, int lastStep) {
    const std::string_view line = command.substr(0, command.find(';'));
    const std::string_view symbol = line.substr(0, 2);
    // M: a stream, N: a multi-echo stream; G and H the same for one scan.
    const bool stream =
        symbol == "MD" || symbol == "MS" || symbol == "ME" || symbol == "ND" || symbol == "NE";
    const bool single =
        symbol == "GD" || symbol == "GS" || symbol == "GE" || symbol == "HD" || symbol == "HE";
    if (!stream && !single) {
        return "0E";
    }
    const std::size_t fields = stream ? STREAM_FIELDS : SINGLE_SCAN_FIELDS;
    std::size_t length = 0;
    for (std::size_t i = 0; i < fields; ++i) {
        length += FIELDS[i].width;
    }
    if (line.size() != 2 + length) {
        return "0C";
    }
    std::size_t at = 2;
    for (std::size_t i = 0; i < fields; ++i) {
        if (!allDigits(line.substr(at, FIELDS[i].width))) {
            return FIELDS[i].notNumeric;
        }
        at += FIELDS[i].width;
    }
    const long start = number(line.substr(2, 4));
    const long end = number(line.substr(6, 4));
    if (end > lastStep) {
        return "04";
    }
    return end < start ? "05" : "00";
}

// The GD/GS text of `request`, terminator included: the stream's symbol
// swapped, its interval and scan count left out.
std::string singleScanText(const scip::ScanRequest& request) {
    const std::string stream = scip::streamCommand(request);
    return scip::scanSymbol(request.values, false) +
           stream.substr(scip::SYMBOL_CHARS, scip::SINGLE_SCAN_PARAMETER_CHARS) + scip::LF;
}

void checkParse(std::string_view command, int lastStep) {
    scip::ParsedScanCommand parsed = scip::parseScanCommand(command, lastStep);
    FUZZ_CHECK(std::string(scip::scanCommandStatus(parsed.failure())) ==
               referenceStatus(command, lastStep));
    if (!parsed.ok()) {
        return;
    }
    const bool stream = command[0] == 'M' || command[0] == 'N';
    const std::string rebuilt = stream ? scip::streamCommand(*parsed) : singleScanText(*parsed);
    FUZZ_CHECK(rebuilt.back() == scip::LF);
    FUZZ_CHECK(command.substr(0, command.find(';')) == rebuilt.substr(0, rebuilt.size() - 1));
    FUZZ_CHECK(stream || (parsed->skipScans == 0 && parsed->scanCount == 0));
}

// Reads the bytes as little numbers, cycling through them; 0 once there are none.
class Bytes {
  public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
    int next(int choices) {
        if (bytes_.empty()) {
            return 0;
        }
        const auto low = static_cast<unsigned char>(bytes_[at_++ % bytes_.size()]);
        const auto high = static_cast<unsigned char>(bytes_[at_++ % bytes_.size()]);
        return static_cast<int>((low | high << 8) % static_cast<unsigned>(choices));
    }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

void checkRoundTrip(std::string_view bytes) {
    Bytes source(bytes);
    scip::ScanRequest request;
    request.values = static_cast<scip::StepValues>(source.next(STEP_VALUE_KINDS));
    request.startStep = source.next(STEP_VALUES);
    request.endStep = request.startStep + source.next(STEP_VALUES - request.startStep);
    request.cluster = source.next(scip::MAX_CLUSTER + 1);
    request.skipScans = source.next(scip::MAX_SKIP_SCANS + 1);
    request.scanCount = source.next(scip::MAX_SCAN_COUNT + 1);

    std::string command = scip::streamCommand(request);
    command.pop_back();
    scip::ParsedScanCommand stream = scip::parseScanCommand(command);
    FUZZ_CHECK(stream.ok() && *stream == request);

    command = singleScanText(request);
    command.pop_back();
    scip::ParsedScanCommand single = scip::parseScanCommand(command);
    request.skipScans = 0;
    request.scanCount = 0;
    FUZZ_CHECK(single.ok() && *single == request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < LAST_STEP_BYTES) {
        return 0;
    }
    const int lastStep = (data[0] | data[1] << 8) % STEP_VALUES;
    const std::string_view command = fuzz::asText(data + LAST_STEP_BYTES, size - LAST_STEP_BYTES);
    checkParse(command, lastStep);
    checkRoundTrip(command);
    return 0;
}
