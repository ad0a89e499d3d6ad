// SPDX-License-Identifier: Apache-2.0
// urg-sim's --fault options, each seen from a client over the pseudo-terminal.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FileLines.h"
#include "PtyClient.h"
#include "ScratchFolder.h"
#include "SimProcess.h"
#include "UrgSimHelpers.h"

namespace scip = qrk::scip;
using namespace qrk::test;

namespace {

// Steps 0044 to 0725 make 725 - 44 + 1 = 682 values a scan. The trailing 00 sets no end to the
// stream, so tests on it stop it with QT or rely on a fault to do so.
const std::string A240_STREAM = "MD0044072501000";
// Matches a scan's status line but not the 00P that acknowledges the command. The b is the line's
// sum: '9' + '9' is 0x72, its low six bits 0x32, plus 0x30 gives 0x62.
const std::string SCAN_STATUS = "\n99b\n";

// Reads until `count` copies of `part` have arrived, at most `timeout`.
std::string readCopies(PtyClient& client, const std::string& part, int count,
                       std::chrono::milliseconds timeout) {
    // The count is taken over all that has arrived so far, so a copy split between two reads still
    // counts. More than `count` copies may come back, or fewer when time runs out, so callers
    // check what they got.
    return client.readUntil([&](const std::string& got) { return occurrences(got, part) >= count; },
                            timeout);
}

// A scan reply's data lines with their sums: all after the echo, status and
// time stamp lines.
std::string dataLinesOf(const std::string& block) {
    constexpr int LINES_BEFORE_DATA = 3;
    std::size_t start = 0;
    for (int line = 0; line < LINES_BEFORE_DATA; ++line) {
        // Each turn steps just past one line end. The block must hold all three lines: a failed
        // find would wrap round to 0 and start again at the echo.
        start = block.find('\n', start) + 1;
    }
    return block.substr(start);
}

}  // namespace

// Line noise on a data line: the values it carries read wrong, and only the
// line's sum can tell. Every scan of a replay is the same, so each reply the
// codec accepts must hold exactly the file's ranges.
TEST(UrgSimFault, BadSumChangesDataThatOnlyTheSumCheckCatches) {
    Session session = startSession({"--model", "C270", "--replay", REPLAY_STEPS_FILE, "--seed", "3",
                                    "--fault", "bad-sum=0.5"});
    ASSERT_SESSION(session);
    constexpr int SCANS = 40;
    EXPECT_EQ(session.client->request("MD0000108001040\n"), "MD0000108001040\n00P\n\n");
    // Whole replies, each read to its end: the 40th status line may come
    // before the rest of the 40th reply.
    std::vector<std::string> blocks;
    for (int i = 0; i < SCANS; ++i) {
        std::optional<std::string> reply = session.client->readReply(5s);
        ASSERT_TRUE(reply) << "reply " << i << " of " << SCANS << " did not come";
        blocks.push_back(*reply);
    }
    const std::vector<long> expected = replayStepRangesMm(false);
    std::vector<std::string> spoiled;
    std::string cleanData;
    for (const std::string& block : blocks) {
        scip::ParsedReply parsed = scip::parseReply(block);
        if (parsed.failure() == scip::ReplyError::BadLineSum) {
            spoiled.push_back(dataLinesOf(block));
            continue;
        }
        ASSERT_TRUE(parsed.ok()) << scip::describe(parsed.failure());
        std::optional<scip::ScanData> scan = scip::decodeScanBody(parsed->body, 3);
        ASSERT_TRUE(scan);
        EXPECT_EQ(scan->values, expected) << "damaged data taken for a scan";
        cleanData = dataLinesOf(block);
    }
    EXPECT_GE(spoiled.size(), static_cast<std::size_t>(SCANS / 4));
    EXPECT_LE(spoiled.size(), static_cast<std::size_t>(SCANS * 3 / 4));
    ASSERT_FALSE(cleanData.empty());
    for (const std::string& data : spoiled) {
        ASSERT_EQ(data.size(), cleanData.size());
        int changed = 0;
        for (std::size_t i = 0; i < data.size(); ++i) {
            if (data[i] != cleanData[i]) {
                ++changed;
                EXPECT_NE(data[i + 1], '\n') << "the sum byte changed, not the data";
            }
        }
        EXPECT_EQ(changed, 1);
    }
    EXPECT_EQ(session.client->request("PP\n"), C270_PP_REPLY) << "only scan replies are spoiled";
}

TEST(UrgSimFault, GarbageComesBeforeReplies) {
    Session session = startSession({"--fault", "garbage=1"});
    ASSERT_SESSION(session);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(session.client->send("PP\n"));
        // Looks for the reply as plain text instead of framing it, since the noise in front would
        // become part of the first line.
        std::string got = readCopies(*session.client, A240_PP_REPLY, 1, 2s);
        ASSERT_GT(got.size(), A240_PP_REPLY.size());
        EXPECT_EQ(got.substr(got.size() - A240_PP_REPLY.size()), A240_PP_REPLY);
        EXPECT_LE(got.size() - A240_PP_REPLY.size(), 24u);
    }
}

TEST(UrgSimFault, CutShortReplyIsFollowedByTheNext) {
    Session session = startSession({"--fault", "cut-short=1"});
    ASSERT_SESSION(session);
    EXPECT_EQ(session.client->request("BM\n"), "BM\n00P\n\n");
    // Both commands go out in one write, so the PP reply comes straight after the shortened scan
    // and marks where it stopped.
    ASSERT_TRUE(session.client->send("GD0044072501\nPP\n"));
    std::string got = readCopies(*session.client, A240_PP_REPLY, 1, 2s);
    ASSERT_GT(got.size(), A240_PP_REPLY.size());
    std::string cut = got.substr(0, got.size() - A240_PP_REPLY.size());
    EXPECT_EQ(cut.rfind("GD0044072501\n00P\n", 0), 0u) << cut;
    // 23 bytes come before the data: 13 of echo, 4 of status, then 4 of time stamp with its sum
    // and line end.
    EXPECT_GT(cut.size(), 23u) << "cut before the data";
    // A whole reply is 2134 bytes. Staying below 2133 means that more than the closing newline is
    // missing.
    EXPECT_LT(cut.size(), 2134u - 1) << "not cut";
    EXPECT_EQ(cut.find("\n\n"), std::string::npos);
}

TEST(UrgSimFault, SilentAfterStopsSendingButKeepsListening) {
    char logPath[] = "/tmp/urg-sim-log-XXXXXX";
    close(mkstemp(logPath));
    Session session = startSession({"--fault", "silent-after=3", "--log", logPath});
    ASSERT_SESSION(session);
    EXPECT_EQ(session.client->request(A240_STREAM + "\n"), A240_STREAM + "\n00P\n\n");
    // Each of the three read to its end: the third status line may come
    // before the rest of its reply.
    for (int i = 0; i < 3; ++i) {
        std::optional<std::string> reply = session.client->readReply(2s);
        ASSERT_TRUE(reply) << "scan " << i << " did not come";
        EXPECT_EQ(occurrences(*reply, SCAN_STATUS), 1) << *reply;
    }
    ASSERT_TRUE(session.client->send("PP\n"));
    EXPECT_TRUE(waitForLine(logPath, "PP", 2s));
    EXPECT_EQ(session.client->readFor(300ms), "");
    std::remove(logPath);
}

TEST(UrgSimFault, UnplugAfterDeliversItsScansThenHangsUpAndEnds) {
    Session session = startSession({"--fault", "unplug-after=2"});
    ASSERT_SESSION(session);
    // Sent without waiting for a reply, so that the acknowledgement stays in `got` and is counted
    // with the scans.
    ASSERT_TRUE(session.client->send(A240_STREAM + "\n"));
    // Read until the hang-up ends the reading.
    std::string got = session.client->readFor(3s);
    // With no time left to wait, this holds only if the hang-up has already happened, so the read
    // above did not just run out.
    EXPECT_TRUE(session.client->waitForHangUp(0ms));
    EXPECT_EQ(occurrences(got, SCAN_STATUS), 2) << got.size() << " bytes before the hang-up";
    EXPECT_EQ(parseReplies(got).size(), 3u);  // the acknowledgement and two scans
    EXPECT_EQ(session.sim->waitForExit(3s), 0);
    // Checked after the exit, since the device path need not be gone while the process still runs.
    EXPECT_FALSE(std::filesystem::exists(session.sim->devicePath()));
}

// Two finite streams of 8 scans each with every third scan dropped: each
// stream counts from its own start, the remaining counts and stamps skip the
// dropped ones, nothing damaged comes in their place, and the truth log has
// only what was sent.
TEST(UrgSimFault, DropEveryLeavesOutEveryNthScanOfEachStream) {
    ScratchFolder folder("urg-sim-drop");
    const std::string truth = folder.path() + "/truth.txt";
    Session session =
        startSession({"--model", "C270", "--fault", "drop-every=3", "--truth-log", truth});
    ASSERT_SESSION(session);
    constexpr long PERIOD_MS = 25;
    const std::string command = "MD0000108001008";
    std::vector<std::string> logged;
    for (int stream = 0; stream < 2; ++stream) {
        EXPECT_EQ(session.client->request(command + "\n"), command + "\n00P\n\n");
        std::vector<std::string> remaining;
        std::vector<long> stamps;
        for (int scan = 0; scan < 6; ++scan) {
            std::optional<std::string> reply = session.client->readReply(2s);
            ASSERT_TRUE(reply);
            scip::ParsedReply parsed = scip::parseReply(*reply);
            ASSERT_TRUE(parsed.ok()) << scip::describe(parsed.failure());
            // The last two digits of a scan's echo count the scans still to come, 07 for the first
            // of eight.
            remaining.push_back(parsed->echo.substr(parsed->echo.size() - 2));
            stamps.push_back(scip::decodeScanBody(parsed->body, 3)->timestampMs);
            logged.push_back(std::to_string(stamps.back()));
        }
        // Scans 3 and 6 of the 8 are dropped: those that remain 5 and 2.
        EXPECT_EQ(remaining, (std::vector<std::string>{"07", "06", "04", "03", "01", "00"}));
        // Scans 1, 2, 4, 5, 7 and 8 arrive, so the steps between them are 1, 2, 1, 2 and 1
        // periods, or 25 and 50 ms.
        const std::vector<long> periodsBetween = {1, 2, 1, 2, 1};
        for (std::size_t i = 1; i < stamps.size(); ++i) {
            EXPECT_EQ(stamps[i] - stamps[i - 1], periodsBetween[i - 1] * PERIOD_MS) << i;
        }
        // Then nothing: the finite stream has ended with its eighth scan.
        EXPECT_EQ(session.client->readFor(200ms), "");
    }
    std::vector<std::string> truthStamps;
    for (const std::string& line : readLines(truth)) {
        if (line.rfind("#", 0) != 0) {
            truthStamps.push_back(line.substr(0, line.find(' ')));
        }
    }
    // Compares order as well as content: the stamps of both streams, 12 in all, as they were
    // received.
    EXPECT_EQ(truthStamps, logged);
}

TEST(UrgSimFault, Scip1AnswersOnlyTheSwitch) {
    Session session = startSession({"--fault", "scip1"});
    ASSERT_SESSION(session);
    std::optional<std::string> refused = session.client->request("PP\n");
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "PP\nE\n\n");
    scip::ParsedReply parsed = scip::parseReply(*refused);
    EXPECT_FALSE(parsed.ok() && scip::isOk(parsed->status)) << "taken for a 2.0 success";
    EXPECT_EQ(session.client->request("SCIP2.0\n"), "SCIP2.0\n0\n\n");
    EXPECT_EQ(session.client->request("PP\n"), A240_PP_REPLY);
    // A second switch is answered differently from the first: 0E with its sum e, where the first
    // got a bare 0.
    EXPECT_EQ(session.client->request("SCIP2.0\n"), "SCIP2.0\n0Ee\n\n");
}

TEST(UrgSimFault, StreamOnOpenMeetsTheClientWithStaleScans) {
    Session session = startSession({"--fault", "stream-on-open", "--fault", "scip1"});
    ASSERT_SESSION(session);
    // No command has been sent yet, so these scans can only come from a stream that was already
    // running.
    std::string stale = readCopies(*session.client, SCAN_STATUS, 2, 2s);
    std::vector<scip::ParsedReply> replies = parseReplies(stale);
    ASSERT_GE(replies.size(), 1u);
    const scip::ParsedReply& last = replies.back();
    ASSERT_TRUE(last.ok()) << scip::describe(last.failure());
    EXPECT_EQ(last->echo, A240_STREAM);
    EXPECT_EQ(scip::decodeScanBody(last->body, 3)->values.size(), 682u);

    ASSERT_TRUE(session.client->send("QT\n"));
    // Scans already under way may come before QT's reply, so this reads up to that reply; the
    // checks after it make sure that nothing follows.
    std::string untilQt = readCopies(*session.client, "QT\n00P\n\n", 1, 2s);
    EXPECT_EQ(untilQt.substr(untilQt.size() - 8), "QT\n00P\n\n");
    EXPECT_EQ(session.client->readFor(300ms), "");
    // Unlike in the scip1 test above, SCIP2.0 was never sent here, yet PP gets its full reply.
    EXPECT_EQ(session.client->request("PP\n"), A240_PP_REPLY) << "not in SCIP 2.0";
}

TEST(UrgSimFault, SameSeedSameFaults) {
    auto run = [](const char* seed) {
        Session session = startSession({"--seed", seed, "--fault", "garbage=0.5"});
        std::string bytes;
        if (!session.client) {
            // Without a client the result is empty, which the count of 20 below turns into a
            // failure.
            return bytes;
        }
        for (int i = 1; i <= 20; ++i) {
            session.client->send("PP\n");
            // Each reply is awaited before the next PP, so the bytes line up from run to run
            // whatever the timing.
            bytes += readCopies(*session.client, A240_PP_REPLY, 1, 2s);
        }
        return bytes;
    };
    std::string first = run("5");
    // Shows that the first run is complete, since two runs that both broke off could also be
    // equal.
    EXPECT_EQ(occurrences(first, A240_PP_REPLY), 20);
    EXPECT_EQ(run("5"), first);
    EXPECT_NE(run("6"), first);
}
