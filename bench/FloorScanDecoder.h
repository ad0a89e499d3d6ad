// SPDX-License-Identifier: Apache-2.0
#pragma once

// The floor's reading of a running MD stream, as a careful hand-written client
// does it and no more: one pass over the bytes as they arrive, line by line (a
// line cut by a read goes on with the next read). A reply begins at a line
// that is the stream's echo; each line is summed and its ranges decoded in the
// same loop, into room kept from the start, and its sum checked at its line
// feed; a scan replaces the newest one only when its reply has ended (the
// empty line) whole and right. Nothing is buffered, searched again or
// allocated per reply. Pure: no I/O.

#include <cstddef>
#include <string>
#include <vector>

namespace qrk::bench {

class FloorScanDecoder {
  public:
    // The stream's replies echo `echo` (the MD command without its line
    // feed) and carry `steps` three-character ranges each.
    FloorScanDecoder(std::string echo, std::size_t steps);

    // Takes the next bytes of the stream, cut anywhere.
    void feed(const char* bytes, std::size_t count);

    // Scans decoded whole so far; the ranges of the newest, in mm, one per
    // step (all zero before the first).
    std::size_t scans() const { return scans_; }
    const std::vector<long>& newestRangesMm() const { return newest_; }

    // Replies to the stream's command that were no scan: damaged (a wrong sum,
    // a broken line, too few or too many ranges), or with a status other than
    // 00 and 99 (refused, sensor trouble), the last of which otherStatus()
    // gives ("" while none came).
    std::size_t dropped() const { return dropped_; }
    const std::string& otherStatus() const { return otherStatus_; }

  private:
    // Takes bytes of the line under way (no line feed among them).
    void takeRun(const char* bytes, std::size_t count);
    // Takes bytes known to be the line's payload (not its sum).
    void takePayload(const char* bytes, std::size_t count);
    void endLine();
    void endReply();

    const std::string echo_;
    std::vector<long> newest_;
    std::vector<long> decoding_;  // the ranges of the reply under way
    std::size_t scans_ = 0;
    std::size_t dropped_ = 0;
    std::string otherStatus_;

    // The reply under way: it begins at a line that is the stream's echo.
    std::size_t line_ = 0;   // 0: the echo, 1: the status, 2: the stamp, then data
    bool echoSoFar_ = true;  // the echo line under way matches the echo so far
    bool scan_ = false;      // its status said 99
    bool broken_ = false;    // something in it is wrong
    bool shortLineSeen_ = false;
    std::size_t ranges_ = 0;

    // The line under way. Its last byte before the line feed is its sum, so
    // the last byte taken is held back until the next one shows it was payload.
    std::size_t lineBytes_ = 0;
    std::size_t payloadBytes_ = 0;
    bool holding_ = false;
    char held_ = 0;
    unsigned sum_ = 0;
    char status_[2] = {};
    long value_ = 0;
    int valueChars_ = 0;
};

}  // namespace qrk::bench
