// SPDX-License-Identifier: Apache-2.0
#include "Outbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim = qrk::sim;
using namespace std::chrono_literals;
using Kind = sim::Outbox::Kind;

namespace {

// Drives an Outbox with hand-made times counted from T0, so that no test sleeps or reads a clock.
// A test queues replies with a kind and a time, then calls release with later and later times and
// compares the bytes it gets back. Without a line rate everything leaves at once; with one, each
// byte costs ten bits of line time. The shaper given to release is called as a reply begins to go
// out, which is how the tests tell a reply that began from one dropped while it waited.
const sim::Outbox::Clock::time_point T0{std::chrono::hours(1)};
// 10 bits a byte at 19200 bit/s.
constexpr auto BYTE_AT_19200 = std::chrono::nanoseconds(520833);

// Shapes nothing, but counts the replies it saw begin.
struct CountingShaper {
    // In the order they began; a reply dropped while it waited does not appear.
    std::vector<std::string> begun;
    // The lambda holds a pointer to this struct, so the struct must outlive it. Each call makes a
    // new function, but all of them add to the same list. The reply comes back unchanged, which
    // keeps the byte counts of the pacing tests exact.
    sim::Outbox::Shaper function() {
        return [this](const std::string& reply, bool) {
            begun.push_back(reply);
            return reply;
        };
    }
};

// Joins the pieces in order and leaves out their rates; no pieces give an empty string, which the
// tests read as "nothing was due".
std::string bytesOf(const std::vector<sim::Outbox::Piece>& pieces) {
    std::string bytes;
    for (const sim::Outbox::Piece& piece : pieces) {
        bytes += piece.bytes;
    }
    return bytes;
}

}  // namespace

TEST(Outbox, WithoutALineEverythingLeavesAtOnceShaped) {
    sim::Outbox outbox(std::nullopt);
    outbox.queue("PP\n", Kind::Reply, T0);
    outbox.queue("GD\n", Kind::ScanReply, T0);
    std::vector<bool> carriesScan;
    // Brackets show where each shaped reply starts and ends; the flag is recorded because it has
    // to be true for the ScanReply and false for the plain Reply.
    auto shape = [&carriesScan](const std::string& reply, bool scan) {
        carriesScan.push_back(scan);
        return "<" + reply + ">";
    };
    std::vector<sim::Outbox::Piece> pieces = outbox.release(T0, shape);
    // Two replies, yet one piece: they leave at the same moment, and with no line they share the
    // rate 0.
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].bytes, "<PP\n><GD\n>");
    EXPECT_EQ(pieces[0].bitRateBps, 0);
    EXPECT_EQ(carriesScan, (std::vector<bool>{false, true}));
    EXPECT_TRUE(outbox.empty());
    EXPECT_FALSE(outbox.nextRelease());
    EXPECT_FALSE(outbox.lineRateBps());
    outbox.changeRate(115200);
    EXPECT_FALSE(outbox.lineRateBps()) << "a USB sensor has no line rate";
}

TEST(Outbox, PacedLineReleasesEachByteWhenItsTenBitsAreOut) {
    sim::Outbox outbox(19200);
    CountingShaper shaper;
    const std::string reply(96, 'x');  // 50 ms at 19200
    outbox.queue(reply, Kind::Reply, T0);
    EXPECT_EQ(bytesOf(outbox.release(T0, shaper.function())), "");
    // One nanosecond short of the first byte's time: a byte counts only when its last bit is out.
    EXPECT_EQ(bytesOf(outbox.release(T0 + BYTE_AT_19200 - 1ns, shaper.function())), "");
    EXPECT_EQ(bytesOf(outbox.release(T0 + BYTE_AT_19200, shaper.function())).size(), 1u);
    // 49 ms / 0.520833 ms is 94.08, so 94 bytes are out by now; one was released before, which
    // leaves 93.
    EXPECT_EQ(bytesOf(outbox.release(T0 + 49ms, shaper.function())).size(), 93u);
    ASSERT_TRUE(outbox.nextRelease());
    EXPECT_GE(*outbox.nextRelease(), T0 + 49ms) << "woken before a byte is due";
    EXPECT_LE(*outbox.nextRelease(), T0 + 49ms + sim::Outbox::PACE_STEP);
    std::vector<sim::Outbox::Piece> last = outbox.release(T0 + 50ms, shaper.function());
    // The rest of the 96: 1 + 93 + 2.
    EXPECT_EQ(bytesOf(last).size(), 2u);
    EXPECT_EQ(last[0].bitRateBps, 19200);
    EXPECT_TRUE(outbox.empty());
    EXPECT_EQ(shaper.begun.size(), 1u) << "shaped once, as it began";
}

TEST(Outbox, IdleLineStartsWhenAReplyComes) {
    sim::Outbox outbox(19200);
    CountingShaper shaper;
    outbox.queue("ab", Kind::Reply, T0);
    // Both bytes need about 1.04 ms, so the line has been idle for nearly all of this second.
    outbox.release(T0 + 1s, shaper.function());
    outbox.queue("cd", Kind::Reply, T0 + 2s);
    // Half a byte's time after "cd" came. Had the line's time run on from T0, both bytes would be
    // overdue and leave here.
    EXPECT_EQ(bytesOf(outbox.release(T0 + 2s + BYTE_AT_19200 / 2, shaper.function())), "")
        << "the idle second was counted as sending time";
    EXPECT_EQ(bytesOf(outbox.release(T0 + 2s + 2 * BYTE_AT_19200, shaper.function())), "cd");
}

TEST(Outbox, NewRateAppliesAfterWhatWasQueuedBefore) {
    sim::Outbox outbox(19200);
    CountingShaper shaper;
    const std::string ssReply = "SS115200\n00P\n\n";  // 14 bytes: 7.29 ms at 19200
    outbox.queue(ssReply, Kind::Reply, T0);
    // Queued behind SS's reply: the order of these calls decides which bytes go out at which rate.
    outbox.changeRate(115200);
    const std::string ppReply(115, 'p');  // 10 ms at 115200
    outbox.queue(ppReply, Kind::Reply, T0);
    EXPECT_EQ(outbox.lineRateBps(), 19200) << "switched before SS's reply was out";
    // Just past the 7.29 ms of the 14 bytes. The 8 us left over are less than one byte at 115200
    // (87 us), so no second piece is due yet.
    std::vector<sim::Outbox::Piece> pieces = outbox.release(T0 + 7300us, shaper.function());
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].bytes, ssReply);
    EXPECT_EQ(pieces[0].bitRateBps, 19200);
    EXPECT_EQ(outbox.lineRateBps(), 115200);
    pieces = outbox.release(T0 + 15ms, shaper.function());
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].bitRateBps, 115200);
    // From 7.29 to 15 ms at 11.52 bytes a millisecond makes about 88 bytes; the bounds leave room
    // around that. At the old rate it would be about 14.
    EXPECT_GT(pieces[0].bytes.size(), 70u);
    EXPECT_LT(pieces[0].bytes.size(), ppReply.size());
    // The last of the 115 bytes is out at about 17.3 ms, so by 19 ms the two releases together
    // hold the whole reply.
    EXPECT_EQ(bytesOf(outbox.release(T0 + 19ms, shaper.function())).size() + pieces[0].bytes.size(),
              ppReply.size());
}

// A stream on a line too slow for it: the scan that waits is replaced by the
// newer one; the one already going out, and replies to commands, stay.
TEST(Outbox, WaitingScanGivesWayToTheNewest) {
    sim::Outbox outbox(19200);
    CountingShaper shaper;
    outbox.queue("scan1", Kind::StreamScan, T0);
    std::string sent = bytesOf(outbox.release(T0 + BYTE_AT_19200, shaper.function()));
    EXPECT_EQ(sent, "s") << "scan1 has begun";
    outbox.queue("scan2", Kind::StreamScan, T0);
    outbox.queue("PP", Kind::Reply, T0);
    outbox.queue("scan3", Kind::StreamScan, T0);
    // A ScanReply carries a scan too, but it answers a command, so scan4 must not replace it.
    outbox.queue("GD", Kind::ScanReply, T0);
    // Takes its place at the end of the queue, behind PP and GD, not in the slot that scan2 or
    // scan3 had.
    outbox.queue("scan4", Kind::StreamScan, T0);
    sent += bytesOf(outbox.release(T0 + 1s, shaper.function()));
    EXPECT_EQ(sent, "scan1PPGDscan4");
    EXPECT_EQ(shaper.begun, (std::vector<std::string>{"scan1", "PP", "GD", "scan4"}))
        << "a dropped scan must never reach the faults, which count scans sent";
}

TEST(Outbox, StreamEndDropsOnlyTheScanThatWaits) {
    sim::Outbox outbox(19200);
    CountingShaper shaper;
    outbox.queue("scan1", Kind::StreamScan, T0);
    std::string sent = bytesOf(outbox.release(T0 + BYTE_AT_19200, shaper.function()));
    outbox.queue("GD", Kind::ScanReply, T0);
    outbox.queue("scan2", Kind::StreamScan, T0);
    // scan2 has not begun and goes; the rest of scan1 stays, or the receiver would get a scan cut
    // short, and so does GD.
    outbox.dropWaitingScans();
    outbox.queue("QT", Kind::Reply, T0);
    sent += bytesOf(outbox.release(T0 + 1s, shaper.function()));
    EXPECT_EQ(sent, "scan1GDQT");
}

TEST(Outbox, ClearDropsEvenAReplyHalfwayOut) {
    sim::Outbox outbox(19200);
    CountingShaper shaper;
    outbox.queue("0123456789", Kind::Reply, T0);
    outbox.queue("next", Kind::Reply, T0);
    EXPECT_EQ(bytesOf(outbox.release(T0 + 3 * BYTE_AT_19200, shaper.function())), "012");
    // Unlike dropWaitingScans, this takes the seven bytes left of the reply that has begun, and
    // "next" as well.
    outbox.clear();
    EXPECT_TRUE(outbox.empty());
    EXPECT_EQ(bytesOf(outbox.release(T0 + 1s, shaper.function())), "");
}

// The truth log listens here: a reply is told of once, with the bytes the
// faults made of it, as it begins to go out; a scan dropped before that, by
// a newer one or by the end of its stream, is never told of.
TEST(Outbox, ListenerHearsOfEachReplyOnceAsItBegins) {
    sim::Outbox outbox(19200);
    std::vector<std::string> heard;
    // Makes a listener that puts its own name before the shaped bytes, so that one list shows both
    // who was told and what.
    auto listener = [&heard](const char* name) {
        return [&heard, name](const std::string& shaped) { heard.push_back(name + shaped); };
    };
    auto shape = [](const std::string& reply, bool) { return "~" + reply; };
    outbox.queue("scan1", Kind::StreamScan, T0, listener("1:"));
    // No byte is out at T0 yet, but this release begins scan1, and that is when its listener is
    // called.
    outbox.release(T0, shape);
    EXPECT_EQ(heard, (std::vector<std::string>{"1:~scan1"})) << "not as its first byte began";
    outbox.queue("scan2", Kind::StreamScan, T0, listener("2:"));
    outbox.queue("GD", Kind::ScanReply, T0, listener("GD:"));
    outbox.queue("scan3", Kind::StreamScan, T0, listener("3:"));
    outbox.queue("scan4", Kind::StreamScan, T0);  // no listener: told of nothing
    outbox.release(T0 + 1s, shape);
    outbox.queue("scan5", Kind::StreamScan, T0 + 1s, listener("5:"));
    outbox.dropWaitingScans();
    outbox.release(T0 + 2s, shape);
    outbox.queue("scan6", Kind::StreamScan, T0 + 2s, listener("6:"));
    // scan6 was queued but no release came in between, so it never began and its listener stays
    // silent.
    outbox.clear();
    outbox.release(T0 + 3s, shape);
    EXPECT_EQ(heard, (std::vector<std::string>{"1:~scan1", "GD:~GD"}));
}
