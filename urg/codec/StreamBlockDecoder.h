// SPDX-License-Identifier: Apache-2.0
#pragma once

// Decoding the blocks of a running scan stream (MD, MS, ME, ND or NE) in one pass each: the
// echo found, every line's sum checked and the ranges decoded as they go,
// into room the caller keeps, so that a running stream allocates nothing.
// Pure: bytes in, values out.

#include <string_view>

#include "ScipCodec.h"

namespace qrk::scip {

// What a block of a running stream turned out to be.
enum class StreamBlockKind {
    Scan,             // time stamp and ranges, decoded
    OtherReply,       // no reply to the stream's command in it (noise, a late reply)
    Acknowledgement,  // the stream's command answered with 00 (repeated)
    SensorStatus,     // a status other than 00 and 99: sensor trouble, no data
    Damaged,          // a wrong sum or a broken frame: `error` says which
    MalformedData,    // summed right, but no time stamp and whole values in it
};

struct StreamBlock {
    StreamBlockKind kind = StreamBlockKind::OtherReply;
    ReplyError error = ReplyError::None;  // for Damaged
    std::string_view status;              // for SensorStatus: as sent, in the block
    std::string_view reply;               // the reply in the block, from its echo on
    // Earlier replies of the stream, cut short, that stand before it in the
    // block: damaged replies besides, whatever this one is.
    int cutRepliesBefore = 0;
};

// Decodes `block` (a framed block, its empty line included) of a stream whose
// replies carry `echo`, each step's `stepValues` with `width` characters a
// value, as parseReply() and
// decodeScanBody() together would judge it: the reply starts where `echo`
// last stands as a line (replyWithEcho()). For a Scan, `into` holds the time
// stamp and the values (its vector cleared first, its room reused); for
// anything else its contents are unspecified.
StreamBlock decodeStreamBlock(std::string_view block, std::string_view echo, int width,
                              ScanData& into, StepValues stepValues = StepValues::Distance);

}  // namespace qrk::scip
