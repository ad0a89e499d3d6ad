// SPDX-License-Identifier: Apache-2.0
#include "ScanCommand.h"

#include <iterator>
#include <optional>

#include "ScipCodec.h"

namespace qrk::scip {

namespace {

// One decimal field of a scan command, in the order the command carries them.
struct ScanField {
    int digits;
    // A pointer to member, so that one loop can write or read whichever field a row names.
    int ScanRequest::*value;
    ScanCommandError notNumeric;
};

// streamCommand() writes and parseScanCommand() reads the fields in the order of these rows, so
// moving a row changes both directions at once. Start, end and cluster have to stay in front: a
// single-scan command takes just the first SINGLE_SCAN_FIELDS rows.
constexpr ScanField SCAN_FIELDS[] = {
    {STEP_DIGITS, &ScanRequest::startStep, ScanCommandError::StartNotNumeric},
    {STEP_DIGITS, &ScanRequest::endStep, ScanCommandError::EndNotNumeric},
    {CLUSTER_DIGITS, &ScanRequest::cluster, ScanCommandError::ClusterNotNumeric},
    {SKIP_SCANS_DIGITS, &ScanRequest::skipScans, ScanCommandError::SkipNotNumeric},
    {SCAN_COUNT_DIGITS, &ScanRequest::scanCount, ScanCommandError::CountNotNumeric},
};
// GD/GS stop after the cluster.
constexpr std::size_t SINGLE_SCAN_FIELDS = 3;
constexpr std::size_t STREAM_FIELDS = std::size(SCAN_FIELDS);

// Adds up the widths of the first `fields` rows; `fields` may not exceed STREAM_FIELDS, the length
// of the table.
constexpr std::size_t parameterChars(std::size_t fields) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < fields; ++i) {
        chars += static_cast<std::size_t>(SCAN_FIELDS[i].digits);
    }
    return chars;
}
// Ties the table to the constants declared elsewhere: a width changed in one place alone stops the
// build.
static_assert(parameterChars(SINGLE_SCAN_FIELDS) == SINGLE_SCAN_PARAMETER_CHARS);
static_assert(parameterChars(STREAM_FIELDS) == STREAM_PARAMETER_CHARS);

struct ScanSymbol {
    const char* symbol;
    bool stream;
    StepValues values;
};

// Read in both directions: scanSymbol() goes from values and stream to the symbol,
// parseScanCommand() from the symbol back to the other two.
constexpr ScanSymbol SCAN_SYMBOLS[] = {
    {SINGLE_SCAN_COMMAND, false, StepValues::Distance},
    {SHORT_SINGLE_SCAN_COMMAND, false, StepValues::ShortDistance},
    {"GE", false, StepValues::DistanceIntensity},
    {"HD", false, StepValues::Echoes},
    {"HE", false, StepValues::EchoesIntensity},
    {STREAM_COMMAND, true, StepValues::Distance},
    {SHORT_STREAM_COMMAND, true, StepValues::ShortDistance},
    {"ME", true, StepValues::DistanceIntensity},
    {"ND", true, StepValues::Echoes},
    {"NE", true, StepValues::EchoesIntensity},
};

}  // namespace

const char* scanSymbol(StepValues values, bool stream) {
    for (const ScanSymbol& candidate : SCAN_SYMBOLS) {
        if (candidate.values == values && candidate.stream == stream) {
            return candidate.symbol;
        }
    }
    return STREAM_COMMAND;  // not reached: the table names every pair
}

bool ScanRequest::operator==(const ScanRequest& other) const {
    return values == other.values && startStep == other.startStep && endStep == other.endStep &&
           cluster == other.cluster && skipScans == other.skipScans && scanCount == other.scanCount;
}

// Writes the request as it stands: the step range and order that parseScanCommand() enforces are
// not checked here.
std::string streamCommand(const ScanRequest& request) {
    std::string text = scanSymbol(request.values, true);
    for (std::size_t i = 0; i < STREAM_FIELDS; ++i) {
        text += decimalDigits(request.*SCAN_FIELDS[i].value, SCAN_FIELDS[i].digits);
    }
    return commandLine(text);
}

const char* scanCommandStatus(ScanCommandError error) {
    switch (error) {
        case ScanCommandError::None:
            return OK_STATUS;
        case ScanCommandError::NotScanCommand:
            return UNKNOWN_COMMAND_STATUS;
        case ScanCommandError::WrongLength:
            return WRONG_LENGTH_STATUS;
        case ScanCommandError::StartNotNumeric:
            return "01";
        case ScanCommandError::EndNotNumeric:
            return "02";
        case ScanCommandError::ClusterNotNumeric:
            return "03";
        case ScanCommandError::EndBeyondLastStep:
            return "04";
        case ScanCommandError::EndBeforeStart:
            return "05";
        case ScanCommandError::SkipNotNumeric:
            return "06";
        case ScanCommandError::CountNotNumeric:
            return "07";
    }
    return UNKNOWN_COMMAND_STATUS;
}

// The checks run from symbol to length, to digits field by field, to the step range, and the first
// to fail names the error.
ParsedScanCommand parseScanCommand(std::string_view command, int lastStep) {
    // Without a separator find() gives npos, and substr() then keeps the whole command.
    const std::string_view line = command.substr(0, command.find(TAG_SEPARATOR));
    const std::string_view symbolText = line.substr(0, SYMBOL_CHARS);
    const ScanSymbol* symbol = nullptr;
    for (const ScanSymbol& candidate : SCAN_SYMBOLS) {
        if (symbolText == candidate.symbol) {
            symbol = &candidate;
        }
    }
    if (symbol == nullptr) {
        return failed(ScanCommandError::NotScanCommand);
    }
    const std::size_t fields = symbol->stream ? STREAM_FIELDS : SINGLE_SCAN_FIELDS;
    // Has to follow the symbol check: substr() throws when its start lies past the end, as it
    // would for an empty line.
    std::string_view parameters = line.substr(SYMBOL_CHARS);
    // An exact match, so each field below is cut at its full width and nothing is left over after
    // the last.
    if (parameters.size() != parameterChars(fields)) {
        return failed(ScanCommandError::WrongLength);
    }
    // A single-scan command sets neither skipScans nor scanCount; both stay as ScanRequest
    // initialises them.
    ScanRequest request;
    request.values = symbol->values;
    for (std::size_t i = 0; i < fields; ++i) {
        const auto digits = static_cast<std::size_t>(SCAN_FIELDS[i].digits);
        std::optional<long> value = decimalValue(parameters.substr(0, digits));
        if (!value) {
            return failed(SCAN_FIELDS[i].notNumeric);
        }
        request.*SCAN_FIELDS[i].value = static_cast<int>(*value);
        parameters.remove_prefix(digits);
    }
    // With lastStep 1080, an end of 1080 passes and 1081 fails. Start needs no check of its own
    // against lastStep, since the next test keeps it at or below end. Start 1100 with end 1090
    // breaks both rules and is reported as EndBeyondLastStep.
    if (request.endStep > lastStep) {
        return failed(ScanCommandError::EndBeyondLastStep);
    }
    // Equal start and end pass: a scan of one step.
    if (request.endStep < request.startStep) {
        return failed(ScanCommandError::EndBeforeStart);
    }
    return request;
}

}  // namespace qrk::scip
