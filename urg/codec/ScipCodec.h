// SPDX-License-Identifier: Apache-2.0
#pragma once

// The pure part of SCIP 2.0: sum bytes, the base-64 character encodings,
// command texts (the scan commands in ScanCommand.h, included here), the bit
// rates of an RS-232 line, and the split of a reply block into checked lines.
// Bytes in, values or an error out; no I/O and no clocks. Shared by the
// sensor library and the simulated sensor.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BasicResult.h"
#include "ScanCommand.h"

namespace qrk::scip {

constexpr char LF = '\n';
// What separates a command's parameters from its tag, which the echo carries back.
constexpr char TAG_SEPARATOR = ';';
// What starts a comment at the end of a field's value ("...<-Default setting by user").
constexpr std::string_view FIELD_COMMENT = "<-";
// Commands the host sends as they are, without parameters.
constexpr char STOP_COMMAND[] = "QT";              // laser off, any stream stopped
constexpr char MODE_SWITCH_COMMAND[] = "SCIP2.0";  // leave SCIP 1.1
constexpr char VERSION_COMMAND[] = "VV";           // identity
constexpr char PARAMETERS_COMMAND[] = "PP";        // geometry
constexpr char STATUS_COMMAND[] = "II";            // state and health
// SS and six decimal digits: the RS-232 bit rate to change to.
constexpr char BIT_RATE_COMMAND[] = "SS";
constexpr int BIT_RATE_DIGITS = 6;
constexpr long MAX_BIT_RATE_BPS = 999999;
// The RS-232 rates SS names, in bit/s, slowest first; a model may lack some.
inline constexpr long BIT_RATES_BPS[] = {19200, 38400, 57600, 115200, 250000, 500000, 750000};
// The rate a sensor on RS-232 sits at after power-up and after RS.
constexpr long POWER_UP_BIT_RATE_BPS = 19200;
// 8N1: a start bit, eight data bits and a stop bit cross the line per byte.
constexpr long LINE_BITS_PER_BYTE = 10;
// True when `bitRateBps` is one of BIT_RATES_BPS.
constexpr bool isBitRate(long bitRateBps) {
    for (long rate : BIT_RATES_BPS) {
        if (rate == bitRateBps) {
            return true;
        }
    }
    return false;
}

// `items` as a text names them: "a", "a or b", "a, b or c", with `lastJoin`
// before the last ("and" for "a, b and c"). For the texts that list what the
// protocol allows, such as BIT_RATES_BPS.
std::string listText(const std::vector<std::string>& items, std::string_view lastJoin = "or");
// Rates in bit/s listed so, as plain numbers: "19200, 38400 or 57600".
std::string listText(const std::vector<long>& ratesBps);

// Encoded values are cut into lines of this many bytes, each with its own sum.
constexpr std::size_t DATA_LINE_BYTES = 64;
// Each character of an encoded value carries 6 bits, offset by 0x30 ('0').
constexpr int BITS_PER_CHAR = 6;
constexpr char ENCODING_OFFSET = 0x30;
// The widest value the codec encodes and decodes: the most whole characters
// whose bits fit in a long without touching its sign bit (10 for a 64-bit
// long, 60 bits). The protocol itself uses 2, 3 and 4.
constexpr int MAX_VALUE_CHARS = std::numeric_limits<long>::digits / BITS_PER_CHAR;
// The largest value `width` characters carry (1..MAX_VALUE_CHARS): 4095 for 2,
// 262143 for 3.
constexpr long largestValue(int width) {
    return (1L << (BITS_PER_CHAR * width)) - 1;
}
// The largest range a GD/MD reply carries (RANGE_CHARS characters): 262143 mm.
constexpr long LARGEST_RANGE_MM = largestValue(RANGE_CHARS);
constexpr int TIMESTAMP_CHARS = 4;
// The sensor clock is a 24-bit millisecond counter.
constexpr long TIMESTAMP_MODULO_MS = 1L << (BITS_PER_CHAR * TIMESTAMP_CHARS);

// Sum byte of a line's payload: the low 6 bits of the byte total, plus 0x30.
char checksum(std::string_view payload);

// `payload` followed by its sum byte.
std::string withChecksum(std::string_view payload);

// `value` in `width` characters (2, 3 or 4 in the protocol), most significant
// group first. Bits above 6 * width are dropped. Empty when `width` lies
// outside 1..MAX_VALUE_CHARS.
std::string encodeValue(long value, int width);

// The value of `chars`, or nothing when a byte lies outside '0'..'o' or the
// length lies outside 1..MAX_VALUE_CHARS (more would not fit in a long).
std::optional<long> decodeValue(std::string_view chars);

// The value of plain decimal digits, as command parameters and PP, VV and
// II values are written; nothing when the text is empty, longer than nine
// digits or holds anything but digits (a sign, a space, a unit).
std::optional<long> decimalValue(std::string_view digits);

// `value` (0 or more) in `count` decimal digits, zeros in front, as command
// parameters are written; more digits when it needs more.
std::string decimalDigits(long value, int count);

// Values of `chars` decoded `width` characters at a time; nothing when the
// length is not a multiple of `width`, `width` lies outside
// 1..MAX_VALUE_CHARS or a byte is out of range.
std::optional<std::vector<long>> decodeValues(std::string_view chars, int width);

// Scan data as the sensor sends it: values encoded `width` characters each,
// cut into 64-byte lines, each with its sum and a LF. Empty when `width` lies
// outside 1..MAX_VALUE_CHARS.
std::string encodeDataLines(const std::vector<long>& values, int width);

// One reply, split into its parts. `echo` is the first line as received;
// `status` the two status characters; `body` the payload of each following
// line, sum removed.
struct Reply {
    std::string text;  // as received, from the echo line to the empty line that ends it
    std::string echo;
    std::string status;
    std::vector<std::string> body;
    // Fields replies: the indices into `body` of the lines whose sum did not
    // verify (see BodyKind::Fields); empty when every one did, and always for
    // Data replies, which a wrong sum rejects.
    std::vector<std::size_t> wrongSumLines;
};

// Why a block is no reply; None: it is one.
enum class ReplyError {
    None,
    Empty,          // no echo line
    NoStatus,       // block ends after the echo
    BadStatusSum,   // status line too short or its sum is wrong
    BadLineSum,     // a body line's sum is wrong
    NotTerminated,  // block does not end with an empty line
};

// Short English description of an error, for messages.
const char* describe(ReplyError error);

// What the body lines of a reply hold.
enum class BodyKind {
    // Time stamp and scan data: the sum covers the whole line before it; a
    // wrong sum rejects the reply.
    Data,
    // "NAME:value;S" lines of PP, VV and II: the sum covers what stands before
    // the ';' just before the sum byte (which may itself be ';'). Some firmware
    // sums a field without its "<-" comment (that sum counts as right too) or
    // sends a wrong sum on an identity line, so these are never rejected, only
    // listed in Reply::wrongSumLines; the payload keeps NAME:value, a comment
    // included.
    Fields,
};

// A reply split and checked, or the ReplyError why not (no detail).
using ParsedReply = BasicResult<Reply, ReplyError>;

// Splits one complete reply block (everything up to and including the empty
// line that ends it) and checks every sum. Status lines carry a sum in SCIP
// 2.0; the one-byte status of a SCIP 1.1 reply is passed through as it is.
ParsedReply parseReply(std::string_view block, BodyKind kind = BodyKind::Data);

// Fields of a PP/VV/II body as parseReply gives it ("NAME:value" lines), by
// name; a line without ':' is left out, and of two with one name the later
// one counts.
std::map<std::string, std::string> parseFields(const std::vector<std::string>& body);

// "NAME:value;S", the sum over NAME, ':' and value.
std::string fieldLine(std::string_view name, std::string_view value);

// A scan reply's payload: sensor time and each step's values, laid out as
// StepDecoder.h says. `values` holds one range a step (a multi-echo step's
// first); `intensities` one a step when the request carries intensity; the
// echo vectors MAX_ECHOES slots a step (unused ones 0) and a count a step,
// for the multi-echo requests only.
struct ScanData {
    ScanData() = default;
    ScanData(long stampMs, std::vector<long> ranges)
        : timestampMs(stampMs), values(std::move(ranges)) {}

    long timestampMs = 0;
    std::vector<long> values;
    std::vector<long> intensities;
    std::vector<long> echoRanges;
    std::vector<long> echoIntensities;
    std::vector<std::uint8_t> echoCounts;
};

// Decodes the body of a scan reply to a request for `values`: a time-stamp
// line, then data lines concatenated and decoded `width` characters per
// value. Nothing when the time stamp is not TIMESTAMP_CHARS long, a data line
// other than the last is not DATA_LINE_BYTES long, a line is empty or too
// long, or the steps do not decode (StepDecoder).
std::optional<ScanData> decodeScanBody(const std::vector<std::string>& body, int width,
                                       StepValues values = StepValues::Distance);

// The body decodeScanBody reads: the time stamp line (timestampLine()), then
// the steps (encodeSteps()) cut as encodeDataLines() cuts them. Empty when
// `width` lies outside 1..MAX_VALUE_CHARS.
std::string encodeScanBody(const ScanData& scan, int width,
                           StepValues values = StepValues::Distance);

// Data characters cut into DATA_LINE_BYTES lines, each with its sum and a LF.
std::string dataLines(std::string_view chars);

// A sensor clock reading as scan replies and TM1 carry it: TIMESTAMP_CHARS
// characters (bits above 24 dropped), its sum and a LF.
std::string timestampLine(long timestampMs);

// The status of a command that succeeded, and of each scan reply of a stream.
constexpr char OK_STATUS[] = "00";
constexpr char SCAN_DATA_STATUS[] = "99";
// The statuses of a command with a symbol the sensor does not know, and of
// one with too few or too many parameter characters (of two variants each).
constexpr char UNKNOWN_COMMAND_STATUS[] = "0E";
constexpr char WRONG_LENGTH_STATUS[] = "0C";

// True when `status` is exactly OK_STATUS; SCAN_DATA_STATUS.
bool isOk(std::string_view status);
bool isScanData(std::string_view status);

// `command` (QT, PP, SS115200, ...) as the host sends it: with its LF.
std::string commandLine(std::string_view command);

// SS asking for `bitRateBps` (1 to MAX_BIT_RATE_BPS), without its LF: the
// echo its reply carries.
std::string bitRateCommand(long bitRateBps);

// The reply whose echo line is `echo`, found in `block`: from the last place
// where `echo` and its LF stand to the end of the block. Whatever comes before
// it (line noise, the rest of a reply cut short) is left out, so one fault
// costs only the reply it hit. Nothing when the echo is not in the block.
std::optional<std::string_view> replyWithEcho(std::string_view block, std::string_view echo);

}  // namespace qrk::scip
