// SPDX-License-Identifier: Apache-2.0
#pragma once

// The scan commands: GD/GS (one scan) and MD/MS (a stream), built by the host
// and read by the sensor from one table of their decimal fields, so that a
// command read back gives the request it was built from. Pure: no I/O.

#include <cstddef>
#include <string>
#include <string_view>

#include "BasicResult.h"

namespace qrk::scip {

// The command symbols: three characters per range (GD, MD) or two (GS, MS).
constexpr char SINGLE_SCAN_COMMAND[] = "GD";
constexpr char SHORT_SINGLE_SCAN_COMMAND[] = "GS";
constexpr char STREAM_COMMAND[] = "MD";
constexpr char SHORT_STREAM_COMMAND[] = "MS";
constexpr std::size_t SYMBOL_CHARS = 2;

// A range in a scan reply: three characters (MD, GD) or two (MS, GS).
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
    bool twoCharValues = false;  // MS/GS instead of MD/GD
    int startStep = 0;
    int endStep = 0;
    int cluster = 1;    // 0 and 1: every step its own value
    int skipScans = 0;  // MD/MS interval field: scans skipped between transmitted scans
    int scanCount = 0;  // MD/MS: 0 = without end

    // Characters per range in the replies.
    int rangeChars() const { return twoCharValues ? SHORT_RANGE_CHARS : RANGE_CHARS; }

    bool operator==(const ScanRequest& other) const;
    bool operator!=(const ScanRequest& other) const { return !(*this == other); }
};

// The command text of a valid request, terminator included: MD or MS. (The
// library asks for streams only; GD/GS are parsed, never built.)
std::string streamCommand(const ScanRequest& request);

// Why a command is no scan command the sensor serves; None: it is one. Each
// bad field has the status the sensor answers it with (scanCommandStatus()).
enum class ScanCommandError {
    None,
    NotScanCommand,     // the symbol is none of GD, GS, MD, MS (0E)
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

// Reads a GD/GS/MD/MS command as the sensor receives it, without its
// terminator; a tag (';' and what follows) is left aside, as its echo is the
// caller's. Fields are checked in their order, then the end step against
// `lastStep` (the last step the sensor measures) and against the start step.
// GD/GS leave skipScans and scanCount 0. For every valid request r,
// parseScanCommand(command(r) without its LF) == r.
ParsedScanCommand parseScanCommand(std::string_view command, int lastStep = MAX_STEP);

}  // namespace qrk::scip
