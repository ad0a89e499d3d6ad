// SPDX-License-Identifier: Apache-2.0
#pragma once

// The scan commands, one scan (GD, GS, GE, HD, HE) or a stream (MD, MS, ME,
// ND, NE), built by the host and read by the sensor from one table of their
// symbols and one of their decimal fields, so that a command read back gives
// the request it was built from. Pure: no I/O.

#include <cstddef>
#include <string>
#include <string_view>

#include "BasicResult.h"

namespace qrk::scip {

// The distance commands' symbols: three characters per range (GD, MD) or two
// (GS, MS). The others are named by scanSymbol().
constexpr char SINGLE_SCAN_COMMAND[] = "GD";
constexpr char SHORT_SINGLE_SCAN_COMMAND[] = "GS";
constexpr char STREAM_COMMAND[] = "MD";
constexpr char SHORT_STREAM_COMMAND[] = "MS";
constexpr std::size_t SYMBOL_CHARS = 2;

// What each step of a scan reply carries: the symbol's second letter, and
// for the multi-echo commands its first (H one scan, N a stream).
//   Distance           GD MD   a range, RANGE_CHARS characters
//   ShortDistance      GS MS   a range, SHORT_RANGE_CHARS characters
//   DistanceIntensity  GE ME   a range, then its intensity, 3 characters each
//   Echoes             HD ND   1 to MAX_ECHOES ranges, '&' between them
//   EchoesIntensity    HE NE   1 to MAX_ECHOES (range, intensity) pairs, '&' between
// The layouts past Distance and ShortDistance are read from the replies' own
// rules for MD/GD (each line summed, values cut across lines); a unit that
// differs costs a change here and in the block decoder.
enum class StepValues { Distance, ShortDistance, DistanceIntensity, Echoes, EchoesIntensity };
constexpr int MAX_ECHOES = 3;
constexpr char ECHO_SEPARATOR = '&';
// True for the steps that carry an intensity beside each range; for the
// steps that may carry more than one echo.
constexpr bool carriesIntensity(StepValues values) {
    return values == StepValues::DistanceIntensity || values == StepValues::EchoesIntensity;
}
constexpr bool carriesEchoes(StepValues values) {
    return values == StepValues::Echoes || values == StepValues::EchoesIntensity;
}
// The symbol of the command that asks for `values`, as one scan or a stream.
const char* scanSymbol(StepValues values, bool stream);

// A range in a scan reply: three characters, but two for MS and GS; an
// intensity: three characters.
constexpr int RANGE_CHARS = 3;
constexpr int SHORT_RANGE_CHARS = 2;
// Steps travel as four decimal digits in scan commands.
constexpr int STEP_DIGITS = 4;
constexpr int MAX_STEP = 9999;
// Steps merged into one value: two digits, 0 and 1 both meaning none.
constexpr int CLUSTER_DIGITS = 2;
constexpr int MAX_CLUSTER = 99;
// The MD/MS interval field is one decimal digit.
constexpr int SKIP_SCANS_DIGITS = 1;
constexpr int MAX_SKIP_SCANS = 9;
// The MD/MS scan count: two digits, 0 = without end.
constexpr int SCAN_COUNT_DIGITS = 2;
constexpr int MAX_SCAN_COUNT = 99;

// Parameter characters after the symbol: start, end and cluster (GD/GS),
// then interval and scan count (MD/MS).
constexpr std::size_t SINGLE_SCAN_PARAMETER_CHARS = 2 * STEP_DIGITS + CLUSTER_DIGITS;
constexpr std::size_t STREAM_PARAMETER_CHARS =
    SINGLE_SCAN_PARAMETER_CHARS + SKIP_SCANS_DIGITS + SCAN_COUNT_DIGITS;
// Where the scan count stands in an MD/MS command, symbol included: what a
// stream's scan replies echo with the count still to come.
constexpr std::size_t SCAN_COUNT_OFFSET = SYMBOL_CHARS + STREAM_PARAMETER_CHARS - SCAN_COUNT_DIGITS;

// What a scan command asks for. A valid request has 0 <= startStep <= endStep
// <= MAX_STEP and each other field within its MAX_ above, from 0.
struct ScanRequest {
    StepValues values = StepValues::Distance;  // and with it the symbol
    int startStep = 0;
    int endStep = 0;
    int cluster = 1;    // 0 and 1: every step its own value
    int skipScans = 0;  // MD/MS interval field: scans skipped between transmitted scans
    int scanCount = 0;  // MD/MS: 0 = without end

    // Characters per range (and per intensity) in the replies.
    int rangeChars() const {
        return values == StepValues::ShortDistance ? SHORT_RANGE_CHARS : RANGE_CHARS;
    }
    // Every scanEvery()-th scan of the sensor is sent: skipScans + 1.
    int scanEvery() const { return skipScans + 1; }

    bool operator==(const ScanRequest& other) const;
    bool operator!=(const ScanRequest& other) const { return !(*this == other); }
};

// The command text of a valid request, terminator included: the stream
// command of its values (MD, MS, ME, ND or NE). (The library asks for streams
// only; the one-scan commands are parsed, never built.)
std::string streamCommand(const ScanRequest& request);

// The sensor's time from one scan of `request`'s stream to the next, on a
// sensor that turns once each `scanPeriod`: scanEvery() periods.
template <typename Duration>
constexpr Duration streamScanInterval(Duration scanPeriod, const ScanRequest& request) {
    return scanPeriod * request.scanEvery();
}

// Why a command is no scan command the sensor serves; None: it is one. Each
// bad field has the status the sensor answers it with (scanCommandStatus()).
enum class ScanCommandError {
    None,
    NotScanCommand,     // the symbol is no scan command's (0E)
    WrongLength,        // too few or too many parameter characters (0C)
    StartNotNumeric,    // 01
    EndNotNumeric,      // 02
    ClusterNotNumeric,  // 03
    EndBeyondLastStep,  // 04: beyond the last step the sensor measures
    EndBeforeStart,     // 05
    SkipNotNumeric,     // 06: the interval
    CountNotNumeric,    // 07: the scan count
};

// The two-character status of a reply to a command refused for `error`;
// OK_STATUS for None.
const char* scanCommandStatus(ScanCommandError error);

// The request a command asks for, or the first thing wrong with it (no detail).
using ParsedScanCommand = BasicResult<ScanRequest, ScanCommandError>;

// Reads a scan command (one scan or a stream) as the sensor receives it, without its
// terminator; a tag (';' and what follows) is left aside, as its echo is the
// caller's. Fields are checked in their order, then the end step against
// `lastStep` (the last step the sensor measures) and against the start step.
// One-scan commands leave skipScans and scanCount 0. For every valid request r,
// parseScanCommand(command(r) without its LF) == r.
ParsedScanCommand parseScanCommand(std::string_view command, int lastStep = MAX_STEP);

}  // namespace qrk::scip
