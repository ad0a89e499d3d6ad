// SPDX-License-Identifier: Apache-2.0
#include "ScanCommand.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CaseName.h"
#include "ScipCodec.h"

namespace scip = qrk::scip;
using scip::ScanCommandError;

namespace qrk::scip {

void PrintTo(const ScanRequest& r, std::ostream* out) {
    *out << scanSymbol(r.values, true) << " " << r.startStep << ".." << r.endStep << " cluster "
         << r.cluster << " skip " << r.skipScans << " count " << r.scanCount;
}

}  // namespace qrk::scip

namespace {

using qrk::test::operator<<;

// The highest step the parser may accept in most cases below; 768 itself passes and 769 gives
// status 04.
constexpr int A240_LAST_STEP = 768;

// The request fields run in the order two-character flag, start, end, cluster, skip, count. Cases
// that expect an error leave the request empty, since it is not compared.
struct ParseCase {
    const char* name;
    const char* command;
    int lastStep;
    ScanCommandError error;
    scip::ScanRequest request;  // when error is None
    const char* status;         // what the sensor answers
};

const ParseCase PARSE_CASES[] = {
    {"SingleScan",
     "GD0044072501",
     A240_LAST_STEP,
     ScanCommandError::None,
     {scip::StepValues::Distance, 44, 725, 1, 0, 0},
     "00"},
    {"SingleScanTwoChars",
     "GS0384038403",
     A240_LAST_STEP,
     ScanCommandError::None,
     {scip::StepValues::ShortDistance, 384, 384, 3, 0, 0},
     "00"},
    {"Stream",
     "MD0000108001200",
     1080,
     ScanCommandError::None,
     {scip::StepValues::Distance, 0, 1080, 1, 2, 0},
     "00"},
    {"StreamTwoCharsFinite",
     "MS0384038601999",
     A240_LAST_STEP,
     ScanCommandError::None,
     {scip::StepValues::ShortDistance, 384, 386, 1, 9, 99},
     "00"},
    {"ClusterZeroKeptAsSent",
     "GD0100010000",
     A240_LAST_STEP,
     ScanCommandError::None,
     {scip::StepValues::Distance, 100, 100, 0, 0, 0},
     "00"},
    {"TagLeftAside",
     "MD0044072501000;a.b_c",
     A240_LAST_STEP,
     ScanCommandError::None,
     {scip::StepValues::Distance, 44, 725, 1, 0, 0},
     "00"},
    {"EndAtTheLastStep",
     "GD0768076801",
     A240_LAST_STEP,
     ScanCommandError::None,
     {scip::StepValues::Distance, 768, 768, 1, 0, 0},
     "00"},
    {"EveryStepTheDigitsNameByDefault",
     "GD0000999901",
     scip::MAX_STEP,
     ScanCommandError::None,
     {scip::StepValues::Distance, 0, 9999, 1, 0, 0},
     "00"},
    {"StartNotNumeric",
     "GDx384038601",
     A240_LAST_STEP,
     ScanCommandError::StartNotNumeric,
     {},
     "01"},
    {"EndNotNumeric", "GD0384038x01", A240_LAST_STEP, ScanCommandError::EndNotNumeric, {}, "02"},
    {"ClusterNotNumeric",
     "GD03840386 1",
     A240_LAST_STEP,
     ScanCommandError::ClusterNotNumeric,
     {},
     "03"},
    {"IntervalNotNumeric",
     "MD0384038601x00",
     A240_LAST_STEP,
     ScanCommandError::SkipNotNumeric,
     {},
     "06"},
    {"CountWithASign",
     "MD03840386010-1",
     A240_LAST_STEP,
     ScanCommandError::CountNotNumeric,
     {},
     "07"},
    {"FirstBadFieldWins",
     "MDx38403860xx-1",
     A240_LAST_STEP,
     ScanCommandError::StartNotNumeric,
     {},
     "01"},
    {"EndBeyondTheLastStep",
     "GD0384076901",
     A240_LAST_STEP,
     ScanCommandError::EndBeyondLastStep,
     {},
     "04"},
    // Beyond the last step is told before end < start.
    {"BeyondBeforeBackwards",
     "GD9999080001",
     A240_LAST_STEP,
     ScanCommandError::EndBeyondLastStep,
     {},
     "04"},
    {"EndBeforeStart",
     "MD0386038401000",
     A240_LAST_STEP,
     ScanCommandError::EndBeforeStart,
     {},
     "05"},
    {"SingleScanTooShort", "GD038403860", A240_LAST_STEP, ScanCommandError::WrongLength, {}, "0C"},
    {"StreamWithSingleScanFields",
     "MD0384038601",
     A240_LAST_STEP,
     ScanCommandError::WrongLength,
     {},
     "0C"},
    {"StreamTooLong", "MD03840386010000", A240_LAST_STEP, ScanCommandError::WrongLength, {}, "0C"},
    {"IntensityStream",
     "ME0000108001000",
     1080,
     ScanCommandError::None,
     {scip::StepValues::DistanceIntensity, 0, 1080, 1, 0, 0},
     "00"},
    {"IntensityScan",
     "GE0540054201",
     1080,
     ScanCommandError::None,
     {scip::StepValues::DistanceIntensity, 540, 542, 1, 0, 0},
     "00"},
    {"EchoesStream",
     "ND0540054201000",
     1080,
     ScanCommandError::None,
     {scip::StepValues::Echoes, 540, 542, 1, 0, 0},
     "00"},
    {"EchoesScan",
     "HD0540054201",
     1080,
     ScanCommandError::None,
     {scip::StepValues::Echoes, 540, 542, 1, 0, 0},
     "00"},
    {"EchoesWithIntensityStream",
     "NE0000001001000",
     1080,
     ScanCommandError::None,
     {scip::StepValues::EchoesIntensity, 0, 10, 1, 0, 0},
     "00"},
    {"EchoesWithIntensityScan",
     "HE0000001001",
     1080,
     ScanCommandError::None,
     {scip::StepValues::EchoesIntensity, 0, 10, 1, 0, 0},
     "00"},
    // HS switches high sensitivity: no scan.
    {"HighSensitivity", "HS1", A240_LAST_STEP, ScanCommandError::NotScanCommand, {}, "0E"},
    {"OtherCommand", "PP", A240_LAST_STEP, ScanCommandError::NotScanCommand, {}, "0E"},
    {"LowerCaseSymbol", "gd0044072501", A240_LAST_STEP, ScanCommandError::NotScanCommand, {}, "0E"},
    {"OneByte", "G", A240_LAST_STEP, ScanCommandError::NotScanCommand, {}, "0E"},
    {"Empty", "", A240_LAST_STEP, ScanCommandError::NotScanCommand, {}, "0E"},
};

class ScanCommandParse : public ::testing::TestWithParam<ParseCase> {};

}  // namespace

TEST_P(ScanCommandParse, GivesTheRequestOrTheFirstBadField) {
    const ParseCase& c = GetParam();
    scip::ParsedScanCommand parsed = scip::parseScanCommand(c.command, c.lastStep);
    // Read on success too, where it must be None and the status "00".
    EXPECT_EQ(parsed.failure(), c.error);
    EXPECT_STREQ(scip::scanCommandStatus(parsed.failure()), c.status);
    // The result may only be dereferenced when parsing succeeded; if it succeeds where an error
    // was due, the check of failure() above has already reported it.
    if (parsed.ok()) {
        EXPECT_EQ(*parsed, c.request);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, ScanCommandParse, ::testing::ValuesIn(PARSE_CASES),
                         qrk::test::CaseName());

namespace {

struct RoundTripCase {
    const char* name;
    scip::ScanRequest request;
};

// Each field at its bounds, in both widths, and each kind of step values.
const RoundTripCase ROUND_TRIP_CASES[] = {
    {"Smallest", {scip::StepValues::Distance, 0, 0, 0, 0, 0}},
    {"Largest",
     {scip::StepValues::ShortDistance, scip::MAX_STEP, scip::MAX_STEP, scip::MAX_CLUSTER,
      scip::MAX_SKIP_SCANS, scip::MAX_SCAN_COUNT}},
    {"A240Field", {scip::StepValues::Distance, 44, 725, 1, 0, 0}},
    {"C270EveryThirdScanTwice", {scip::StepValues::ShortDistance, 0, 1080, 3, 2, 2}},
    {"Intensity", {scip::StepValues::DistanceIntensity, 0, 1080, 1, 0, 0}},
    {"Echoes", {scip::StepValues::Echoes, 0, 1080, 2, 1, 5}},
    {"EchoesWithIntensity", {scip::StepValues::EchoesIntensity, 0, 1080, 1, 0, 0}},
};

class ScanCommandRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Drops the one character that ends a built command. The text must not be empty, as pop_back on an
// empty string is undefined.
std::string withoutTerminator(std::string command) {
    command.pop_back();
    return command;
}

}  // namespace

// The GD/GS text of `request`: the stream's symbol swapped, its interval and
// scan count left out.
std::string singleScanText(const scip::ScanRequest& request) {
    const std::string stream = withoutTerminator(scip::streamCommand(request));
    return scip::scanSymbol(request.values, false) +
           stream.substr(scip::SYMBOL_CHARS, scip::SINGLE_SCAN_PARAMETER_CHARS);
}

TEST_P(ScanCommandRoundTrip, ReadsBackWhatTheBuilderWrote) {
    const scip::ScanRequest& request = GetParam().request;
    // No last step is passed, so the parser's default bound applies. It has to admit MAX_STEP for
    // the Largest case and 1080 for the C270 one.
    scip::ParsedScanCommand stream =
        scip::parseScanCommand(withoutTerminator(scip::streamCommand(request)));
    // Has to be an ASSERT: the next check dereferences the result.
    ASSERT_TRUE(stream.ok()) << scip::scanCommandStatus(stream.failure());
    EXPECT_EQ(*stream, request);

    // A single-scan command has no room for skip and count, so they must read back as 0 whatever
    // the request held.
    scip::ScanRequest single = request;
    single.skipScans = 0;
    single.scanCount = 0;
    scip::ParsedScanCommand scan = scip::parseScanCommand(singleScanText(request));
    ASSERT_TRUE(scan.ok()) << scip::scanCommandStatus(scan.failure());
    EXPECT_EQ(*scan, single);
}

INSTANTIATE_TEST_SUITE_P(Requests, ScanCommandRoundTrip, ::testing::ValuesIn(ROUND_TRIP_CASES),
                         qrk::test::CaseName());

TEST(ScanCommand, TheStreamEchoCarriesTheCountWhereItsOffsetSays) {
    const std::string command =
        scip::streamCommand({scip::StepValues::Distance, 44, 725, 1, 0, 42});
    EXPECT_EQ(command.substr(scip::SCAN_COUNT_OFFSET, scip::SCAN_COUNT_DIGITS), "42");
    EXPECT_EQ(command.size(), scip::SYMBOL_CHARS + scip::STREAM_PARAMETER_CHARS + 1);
}
