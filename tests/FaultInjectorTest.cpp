// SPDX-License-Identifier: Apache-2.0
#include "FaultInjector.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ScipCodec.h"
#include "ScipResponder.h"

namespace sim = qrk::sim;
namespace scip = qrk::scip;

namespace {

// Scan reply lines: echo, status, time stamp, then the data lines.
constexpr std::size_t FIRST_DATA_LINE = 3;

// A C270 scan of 1081 values: 51 data lines.
class FullScene : public sim::Scene {
  public:
    // Adds the scan index to each value, so scan n+1 reads 1 mm longer than scan n at every step
    // and consecutive replies carry different data bytes: step 0 gives 1000 mm in scan 0 and 1039
    // mm in scan 39.
    std::vector<long> rangesMm(long scanIndex) const override {
        std::vector<long> ranges(1081);
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            ranges[i] = 1000 + static_cast<long>(i) + scanIndex;
        }
        return ranges;
    }
};

class FaultInjector : public ::testing::Test {
  protected:
    // Sends the MD command first on each call, since the scan reply answers a running stream:
    // steps 0000 to 1080, no merging, no skipped scans, and a count of 00 for a stream without
    // end. The command's own reply is dropped.
    std::string scanReply(long scan) {
        responder_.respond("MD0000108001000", sim::SinceStart{0});
        return *responder_.scanReply(scan);
    }

    // The declaration order matters: members are built from top to bottom, responder_ takes model_
    // and scene_, and pp_ at the end is filled by a call on responder_.
    sim::SensorModel model_ = *sim::sensorModelNamed("C270");
    FullScene scene_;
    sim::ScipResponder responder_{model_, scene_, sim::UnitSetup{}};
    const std::string pp_ = responder_.respond("PP", sim::SinceStart{0}).bytes;
};

// The values of a scan reply's data lines, decoded without looking at the sums.
std::vector<long> valuesIgnoringSums(const std::string& reply) {
    std::istringstream lines(reply);
    std::string encoded;
    std::string line;
    // Stops at the empty line that ends a reply. The data lines are joined before decoding because
    // values run across line ends: 1081 values of 3 characters make 3243, which at 64 a line
    // leaves one character of the 22nd value on the first line and the rest on the second.
    for (std::size_t number = 0; std::getline(lines, line) && !line.empty(); ++number) {
        if (number >= FIRST_DATA_LINE) {
            encoded += line.substr(0, line.size() - 1);  // without its sum
        }
    }
    // Data that cannot be decoded comes back as an empty list, which the caller's size check then
    // reports.
    return scip::decodeValues(encoded, 3).value_or(std::vector<long>{});
}

// Takes a plain function pointer, so the lambdas given to it must capture nothing. It starts from
// a default plan, so a test names just the faults it wants.
sim::FaultPlan plan(void (*set)(sim::FaultPlan&)) {
    sim::FaultPlan faults;
    set(faults);
    return faults;
}

}  // namespace

TEST_F(FaultInjector, NoFaultsChangeNothing) {
    sim::FaultInjector injector(sim::FaultPlan{}, 1);
    // Scan replies and PP replies take turns through one injector, so a fault that built up with
    // the number of replies would show as well.
    for (long scan = 0; scan < 50; ++scan) {
        std::string reply = scanReply(scan);
        EXPECT_EQ(injector.shape(reply, true), reply);
        EXPECT_EQ(injector.shape(pp_, false), pp_);
    }
    EXPECT_FALSE(injector.silent());
}

// Line noise, not a changed sum: one encoded character of a data line becomes
// another, so the values read wrong unless the line's sum is checked.
TEST_F(FaultInjector, BadSumChangesOneDataByteUnderItsSum) {
    // A rate of 1 damages every scan reply, so each pass of the loop can demand exactly one
    // changed byte.
    sim::FaultInjector injector(plan([](sim::FaultPlan& f) { f.badSumRate = 1; }), 1);
    std::set<std::size_t> changedLines;
    for (long scan = 0; scan < 40; ++scan) {
        std::string reply = scanReply(scan);
        std::string shaped = injector.shape(reply, true);
        // Asserted, not just expected: the loop below reads both strings at the same index.
        ASSERT_EQ(shaped.size(), reply.size());
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < reply.size(); ++i) {
            if (shaped[i] != reply[i]) {
                changed.push_back(i);
            }
        }
        ASSERT_EQ(changed.size(), 1u);
        const std::size_t at = changed[0];
        const std::size_t lineEnd = reply.find('\n', at);
        // "99b\n" is 4 bytes long, so the inner search starts at the time stamp and finds that
        // line's end. The changed byte must lie after it.
        EXPECT_GT(at, reply.find('\n', reply.find("99b\n") + 4)) << "not in a data line";
        // The sum is the last byte before the line feed, at lineEnd - 1, so a changed data byte
        // satisfies at + 1 < lineEnd.
        EXPECT_LT(at + 1, lineEnd) << "the sum byte changed";
        EXPECT_GE(shaped[at], scip::ENCODING_OFFSET) << "outside the encoding";
        EXPECT_LE(shaped[at], scip::ENCODING_OFFSET + scip::largestValue(1));
        // The offset of the line's end stands for the line, so changes at different places of one
        // line count once.
        changedLines.insert(lineEnd);

        std::vector<long> sent = valuesIgnoringSums(reply);
        std::vector<long> read = valuesIgnoringSums(shaped);
        ASSERT_EQ(read.size(), sent.size()) << "the noise left the encoding";
        std::size_t wrongValues = 0;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            wrongValues += read[i] != sent[i];
        }
        // Each encoded character belongs to one value, so one changed character must spoil one
        // value and leave its neighbours alone.
        EXPECT_EQ(wrongValues, 1u);
        EXPECT_EQ(scip::parseReply(shaped).failure(), scip::ReplyError::BadLineSum);
        EXPECT_EQ(injector.shape(pp_, false), pp_) << "only scan replies get bad sums";
    }
    // 40 replies spread over 51 data lines should hit far more than 10 of them unless the choice
    // of line is stuck.
    EXPECT_GT(changedLines.size(), 10u) << "always the same line";
}

TEST_F(FaultInjector, CutShortStopsInsideTheDataWithoutTheEmptyLine) {
    sim::FaultInjector injector(plan([](sim::FaultPlan& f) { f.cutShortRate = 1; }), 1);
    std::set<std::size_t> lengths;
    for (long scan = 0; scan < 40; ++scan) {
        std::string reply = scanReply(scan);
        std::string shaped = injector.shape(reply, true);
        // A whole reply ends in two line feeds. Being shorter than size() - 1 means that more than
        // the last one is gone, so the final data line has lost its own line feed too.
        ASSERT_LT(shaped.size(), reply.size() - 1);
        EXPECT_EQ(reply.compare(0, shaped.size(), shaped), 0) << "not a prefix";
        EXPECT_GT(shaped.size(), reply.find("99b\n") + 10) << "cut before the data";
        EXPECT_EQ(shaped.find("\n\n"), std::string::npos);
        lengths.insert(shaped.size());
    }
    EXPECT_GT(lengths.size(), 10u);
}

TEST_F(FaultInjector, GarbageGoesBeforeAnyReply) {
    sim::FaultInjector injector(plan([](sim::FaultPlan& f) { f.garbageRate = 1; }), 1);
    bool sawLineFeed = false;
    for (int i = 0; i < 40; ++i) {
        // Odd passes take the PP reply, even ones a scan reply. The conditional yields a temporary
        // string, which the const reference keeps alive to the end of the pass.
        const std::string& reply = i % 2 ? pp_ : scanReply(i);
        std::string shaped = injector.shape(reply, i % 2 == 0);
        // Asserted because the sizes are unsigned: a shorter result would make the subtraction
        // below wrap around.
        ASSERT_GT(shaped.size(), reply.size());
        std::size_t extra = shaped.size() - reply.size();
        EXPECT_LE(extra, static_cast<std::size_t>(sim::FaultInjector::MAX_GARBAGE_BYTES));
        EXPECT_EQ(shaped.substr(extra), reply);
        for (char byte : shaped.substr(0, extra)) {
            EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F)) << int(byte);
            sawLineFeed = sawLineFeed || byte == '\n';
        }
    }
    EXPECT_TRUE(sawLineFeed);
}

TEST_F(FaultInjector, RatesHoldAndTheSeedRepeatsTheDice) {
    sim::FaultPlan faults = plan([](sim::FaultPlan& f) {
        f.badSumRate = 0.3;
        f.garbageRate = 0.1;
    });
    sim::FaultInjector first(faults, 42);
    sim::FaultInjector again(faults, 42);
    sim::FaultInjector other(faults, 43);
    // One reply serves all passes, so differences between results come from the dice alone.
    const std::string reply = scanReply(0);
    int badSums = 0;
    int garbage = 0;
    int differences = 0;
    constexpr int REPLIES = 2000;
    for (int i = 0; i < REPLIES; ++i) {
        std::string shaped = first.shape(reply, true);
        EXPECT_EQ(again.shape(reply, true), shaped);
        differences += other.shape(reply, true) != shaped;
        // Of the two faults planned, garbage adds bytes while a bad sum keeps the length, so a
        // changed size means garbage. Comparing from `start`, past the garbage, then finds a bad
        // sum even when both faults fall on one reply.
        garbage += shaped.size() != reply.size();
        std::size_t start = shaped.size() - reply.size();
        badSums += shaped.compare(start, std::string::npos, reply) != 0;
    }
    // That is 600 bad sums give or take 100, and 200 garbage runs give or take 60, each more than
    // four standard deviations wide.
    EXPECT_NEAR(badSums, 0.3 * REPLIES, 0.05 * REPLIES);
    EXPECT_NEAR(garbage, 0.1 * REPLIES, 0.03 * REPLIES);
    // Two independent runs differ whenever either has a fault, about 1 - (0.7 * 0.9)^2 = 60 % of
    // the time, well above the 400 of 2000 asked for here.
    EXPECT_GT(differences, REPLIES / 5);
}

TEST_F(FaultInjector, SilentAfterCountsScanRepliesOnly) {
    sim::FaultInjector injector(plan([](sim::FaultPlan& f) { f.silentAfterScans = 2; }), 1);
    const std::string reply = scanReply(0);
    EXPECT_EQ(injector.shape(pp_, false), pp_);
    EXPECT_EQ(injector.shape(reply, true), reply);
    EXPECT_EQ(injector.shape(pp_, false), pp_);
    EXPECT_FALSE(injector.silent());
    // The second scan reply still goes out whole; silence begins after it. The PP replies before
    // it did not use up the count.
    EXPECT_EQ(injector.shape(reply, true), reply);
    EXPECT_TRUE(injector.silent());
    EXPECT_FALSE(injector.unplugDue());
    // Once silent, the injector swallows replies of both kinds, but unlike an unplug it does not
    // ask for the connection to be closed.
    EXPECT_EQ(injector.shape(pp_, false), "");
    EXPECT_EQ(injector.shape(reply, true), "");
}

TEST_F(FaultInjector, UnplugAfterFallsSilentAndAsksForTheClose) {
    sim::FaultInjector injector(plan([](sim::FaultPlan& f) { f.unplugAfterScans = 1; }), 1);
    const std::string reply = scanReply(0);
    EXPECT_FALSE(injector.unplugDue());
    EXPECT_EQ(injector.shape(reply, true), reply);
    EXPECT_TRUE(injector.unplugDue());
    EXPECT_EQ(injector.shape(pp_, false), "");

    sim::FaultInjector atOnce(plan([](sim::FaultPlan& f) { f.unplugAfterScans = 0; }), 1);
    // A count of 0 is a real limit, not "off": the unplug is due before any reply has been shaped,
    // and below, the very first reply is swallowed.
    EXPECT_TRUE(atOnce.unplugDue());
    sim::FaultInjector mute(plan([](sim::FaultPlan& f) { f.silentAfterScans = 0; }), 1);
    EXPECT_EQ(mute.shape(pp_, false), "");
}
