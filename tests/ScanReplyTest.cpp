// SPDX-License-Identifier: Apache-2.0
#include "ScanReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"

namespace sim = qrk::sim;

namespace {

using qrk::test::operator<<;

// Steps 0..7: error code 7, 300, 200, code 2, code 5, code 3, 500, 40.
const std::vector<long> RANGES_MM{7, 300, 200, 2, 5, 3, 500, 40};
constexpr long MIN_DISTANCE_MM = 20;

struct SelectCase {
    const char* name;
    int startStep;
    int endStep;
    int cluster;
    std::vector<long> values;
};

// Values below 20 mm are error codes and lose to a valid reading. In pairs, (7, 300) gives 300,
// (200, 2) gives 200, (5, 3) has only codes and gives 3, and (500, 40) gives 40.
const SelectCase SELECT_CASES[] = {
    {"ClusterZeroKeepsEveryStep", 0, 7, 0, {7, 300, 200, 2, 5, 3, 500, 40}},
    {"ClusterOneKeepsEveryStep", 0, 7, 1, {7, 300, 200, 2, 5, 3, 500, 40}},
    {"PairsGiveTheirNearestValidReading", 0, 7, 2, {300, 200, 3, 40}},
    {"NoValidReadingGivesTheSmallestCode", 3, 5, 3, {2}},
    {"LastGroupIsShorter", 0, 7, 3, {200, 2, 40}},
    {"GroupLargerThanTheRange", 6, 6, 99, {500}},
};

class ScanReplySelect : public ::testing::TestWithParam<SelectCase> {};

}  // namespace

TEST_P(ScanReplySelect, GroupsOfSteps) {
    const SelectCase& c = GetParam();
    qrk::scip::ScanRequest request;
    request.startStep = c.startStep;
    request.endStep = c.endStep;
    request.cluster = c.cluster;
    EXPECT_EQ(sim::selectRanges(RANGES_MM, request, MIN_DISTANCE_MM), c.values);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanReplySelect, ::testing::ValuesIn(SELECT_CASES),
                         qrk::test::CaseName());

TEST(ScanReply, ClampsToWhatTheEncodingCarries) {
    // Two characters carry 12 bits, so 5000 becomes 4095 ("oo") and -3 becomes 0 ("00"); the n is
    // their sum.
    EXPECT_EQ(sim::scanBody(0, {5000, -3}, 2), "00000\noo00n\n");
    EXPECT_EQ(sim::scanBody(0, {300000}, 3), "00000\nooo=\n");
}
