// SPDX-License-Identifier: Apache-2.0
#include "LinkBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <vector>

#include "CaseName.h"
#include "FakeClock.h"
#include "FakeSensorReplies.h"

namespace {

using qrk::test::operator<<;

using namespace std::chrono_literals;

qrk::scip::ScanRequest wholeField(int firstStep, int lastStep, int skipScans = 0) {
    qrk::scip::ScanRequest request;
    request.startStep = firstStep;
    request.endStep = lastStep;
    request.skipScans = skipScans;
    return request;
}

struct ReplyCase {
    const char* name;
    qrk::scip::ScanRequest request;
    std::size_t bytes;
};

// The figures the sensors' link budget is known by: 2137 bytes a scan for
// the A240's 682 steps (32 data lines), 3372 for the C270's 1081.
const ReplyCase REPLY_CASES[] = {
    {"A240", wholeField(44, 725), 2137},
    {"C270", wholeField(0, 1080), 3372},
    {"OneStep", wholeField(384, 384), 16 + 4 + 6 + 5 + 1},
};

class LinkBudgetReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(LinkBudgetReply, IsAsLongAsTheReplyTheSensorSends) {
    const ReplyCase& c = GetParam();
    EXPECT_EQ(qrk::scanReplyBytes(c.request), c.bytes);
    std::string command = qrk::scip::streamCommand(c.request);
    command.pop_back();
    const std::vector<long> ranges(
        static_cast<std::size_t>(c.request.endStep - c.request.startStep + 1), 5432);
    EXPECT_EQ(qrk::test::scanReply(command, 16000000, ranges).size(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Streams, LinkBudgetReply, testing::ValuesIn(REPLY_CASES),
                         qrk::test::CaseName());

qrk::scip::ScanRequest c270Carrying(qrk::scip::StepValues values) {
    qrk::scip::ScanRequest request = wholeField(0, 1080);
    request.values = values;
    return request;
}

// The C270's 1081 steps with intensity: twice the data bytes (6486 in 102
// lines); with echoes the most a reply can be, three on every step, two '&'
// between them: 11 data bytes a step (186 lines), 20 with intensity (338).
const ReplyCase RICHER_REPLY_CASES[] = {
    {"Intensity", c270Carrying(qrk::scip::StepValues::DistanceIntensity),
     16 + 4 + 6 + 6486 + 2 * 102 + 1},
    {"Echoes", c270Carrying(qrk::scip::StepValues::Echoes), 16 + 4 + 6 + 11891 + 2 * 186 + 1},
    {"EchoesIntensity", c270Carrying(qrk::scip::StepValues::EchoesIntensity),
     16 + 4 + 6 + 21620 + 2 * 338 + 1},
};

class LinkBudgetRicherReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(LinkBudgetRicherReply, IsTheLongestReplyTheRequestCanHave) {
    EXPECT_EQ(qrk::scanReplyBytes(GetParam().request), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Streams, LinkBudgetRicherReply, testing::ValuesIn(RICHER_REPLY_CASES),
                         qrk::test::CaseName());

TEST(LinkBudgetRicherReply, AnIntensityStreamIsSentLessOftenOnTheSameLine) {
    // 115200 bit/s carries a C270 distance scan in 0.29 s, one with intensity
    // in 0.58 s: every 12th scan, then every 24th (past ten: steps grouped).
    const auto period = std::chrono::microseconds(25000);
    const std::optional<qrk::LineFit> distances =
        qrk::fitToLine(wholeField(0, 1080), period, 115200);
    const std::optional<qrk::LineFit> intensity =
        qrk::fitToLine(c270Carrying(qrk::scip::StepValues::DistanceIntensity), period, 115200);
    ASSERT_TRUE(distances && intensity);
    EXPECT_GT(intensity->clusterSteps * intensity->scanEvery,
              distances->clusterSteps * distances->scanEvery);
}

struct RateCase {
    const char* name;
    qrk::scip::ScanRequest request;
    std::chrono::microseconds scanPeriod;
    long lineRateBps;
    int scansPerReply;
};

const RateCase RATE_CASES[] = {
    {"UsbOrNetwork", wholeField(0, 1080), 25ms, 0, 1},
    {"A240At500000", wholeField(44, 725), 100ms, 500000, 1},
    // 186 ms a scan, 195 with room to spare: two periods.
    {"A240At115200", wholeField(44, 725), 100ms, 115200, 2},
    {"A240At57600", wholeField(44, 725), 100ms, 57600, 4},
    // 1.11 s a scan is more than the interval field can skip: every tenth.
    {"A240At19200", wholeField(44, 725), 100ms, 19200, 10},
    {"C270At115200", wholeField(0, 1080), 25ms, 115200, 10},
    // At 106 850 bit/s the A240's scan takes exactly 200 ms, 210 ms with room
    // to spare: exactly two periods of 105 ms still do, a microsecond less
    // and it takes three.
    {"RoomToSpareFillsTwoPeriodsExactly", wholeField(44, 725), 105000us, 106850, 2},
    {"RoomToSpareJustPastTwoPeriods", wholeField(44, 725), 104999us, 106850, 3},
};

class LinkBudgetRate : public testing::TestWithParam<RateCase> {};

TEST_P(LinkBudgetRate, SkipsScansUntilEachCrossesTheLineBeforeTheNext) {
    const RateCase& c = GetParam();
    const int scans = qrk::scansPerReply(c.request, c.scanPeriod, c.lineRateBps);
    EXPECT_EQ(scans, c.scansPerReply);
    const auto crossing = qrk::transferTime(qrk::scanReplyBytes(c.request), c.lineRateBps);
    if (scans < qrk::scip::MAX_SKIP_SCANS + 1) {
        EXPECT_LE(crossing, c.scanPeriod * scans);
    }
    if (scans > 1) {
        EXPECT_GT(crossing * 105 / 100, c.scanPeriod * (scans - 1)) << "one fewer would do";
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, LinkBudgetRate, testing::ValuesIn(RATE_CASES),
                         qrk::test::CaseName());

// Where even every tenth scan is too much for the line, steps are grouped,
// as few to a reading as let each reply cross before the next is due;
// full resolution stays while skipping scans is enough.
struct FitCase {
    const char* name;
    qrk::scip::ScanRequest request;
    std::chrono::microseconds scanPeriod;
    long lineRateBps;
    std::optional<qrk::LineFit> fit;
};

const FitCase FIT_CASES[] = {
    {"UsbOrNetwork", wholeField(0, 1080), 25ms, 0, qrk::LineFit{1, 1}},
    {"A240At115200", wholeField(44, 725), 100ms, 115200, qrk::LineFit{1, 2}},
    // 293 ms a whole scan against 250 ms for every tenth: two steps to a
    // reading, 148 ms, every seventh scan.
    {"C270At115200", wholeField(0, 1080), 25ms, 115200, qrk::LineFit{2, 7}},
    {"A240At19200", wholeField(44, 725), 100ms, 19200, qrk::LineFit{2, 6}},
    {"C270At19200", wholeField(0, 1080), 25ms, 19200, qrk::LineFit{8, 10}},
    // Not even 99 steps to a reading cross 300 bit/s in 250 ms.
    {"C270At300", wholeField(0, 1080), 25ms, 300, std::nullopt},
};

class LinkBudgetFit : public testing::TestWithParam<FitCase> {};

TEST_P(LinkBudgetFit, GroupsStepsOnlyWhereSkippingScansIsNotEnough) {
    const FitCase& c = GetParam();
    const std::optional<qrk::LineFit> fit = qrk::fitToLine(c.request, c.scanPeriod, c.lineRateBps);
    ASSERT_EQ(fit.has_value(), c.fit.has_value());
    if (!fit) {
        return;
    }
    EXPECT_EQ(fit->clusterSteps, c.fit->clusterSteps);
    EXPECT_EQ(fit->scanEvery, c.fit->scanEvery);
    qrk::scip::ScanRequest cut = c.request;
    cut.cluster = fit->clusterSteps;
    const auto crossing = qrk::transferTime(qrk::scanReplyBytes(cut), c.lineRateBps);
    EXPECT_LE(crossing * 105 / 100, c.scanPeriod * fit->scanEvery) << "each crosses in time";
    if (fit->clusterSteps > 1) {
        cut.cluster = fit->clusterSteps - 1;
        const auto finer = qrk::transferTime(qrk::scanReplyBytes(cut), c.lineRateBps);
        EXPECT_GT(finer * 105 / 100, c.scanPeriod * (qrk::scip::MAX_SKIP_SCANS + 1))
            << "one step fewer to a reading would do";
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, LinkBudgetFit, testing::ValuesIn(FIT_CASES), qrk::test::CaseName());

TEST(LinkBudget, TransferTimeIsTenBitsAByte) {
    EXPECT_EQ(qrk::transferTime(2137, 19200), std::chrono::microseconds(1113021));
    EXPECT_EQ(qrk::transferTime(2137, 0), 0us);
}

struct PaceCase {
    const char* name;
    std::size_t bytes;
    std::size_t firstReadBytes;
    std::chrono::microseconds span;  // from the first read to the last
    bool paced;
};

// PP's reply of 190 bytes on a line set to 115200 bit/s: 16.5 ms at that rate.
const PaceCase PACE_CASES[] = {
    {"InOneRead", 190, 190, 0us, false},        {"InTwoReadsAtOnce", 190, 64, 300us, false},
    {"AtTheRate", 190, 23, 14500us, true},      {"SlowerThanTheRate", 190, 23, 40ms, true},
    {"TooFewBytesToTell", 40, 20, 10ms, false},
};

class LinkBudgetPace : public testing::TestWithParam<PaceCase> {};

TEST_P(LinkBudgetPace, TellsAnRs232LineFromAUsbPort) {
    const PaceCase& c = GetParam();
    qrk::ScipLink::Arrivals arrivals;
    arrivals.bytes = c.bytes;
    arrivals.firstReadBytes = c.firstReadBytes;
    arrivals.first = qrk::Clock::TimePoint(qrk::test::FakeClock::START);
    arrivals.latest = arrivals.first + c.span;
    EXPECT_EQ(qrk::cameAtLinePace(arrivals, 115200), c.paced);
    EXPECT_FALSE(qrk::cameAtLinePace(arrivals, 0)) << "a network link has no rate";
}

INSTANTIATE_TEST_SUITE_P(Arrivals, LinkBudgetPace, testing::ValuesIn(PACE_CASES),
                         qrk::test::CaseName());

}  // namespace
