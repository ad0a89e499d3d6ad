// SPDX-License-Identifier: Apache-2.0
// The reply framer over any byte stream. Properties:
// - fed whole, and fed in pieces of 1 to 64 bytes (sizes taken from the
//   stream's own bytes), it frames the same blocks, the same as a plain
//   reference (skip LFs, cut after the first empty line);
// - every block ends with its first "\n\n" and does not start with LF;
// - what stays pending is exactly the unfinished tail;
// - bounded as the link bounds it, pending bytes never pass the link's limit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "ReplyFramer.h"
#include "ScipCodec.h"
#include "ScipLink.h"

namespace scip = qrk::scip;

namespace {

constexpr std::size_t MAX_PIECE_BYTES = 64;
// Inputs at least this long are also repeated past the link's bound, which
// stays cheap: a few hundred appends at most.
constexpr std::size_t MIN_BYTES_TO_REPEAT = 256;
constexpr std::string_view REPLY_END = "\n\n";

struct Framing {
    std::vector<std::string> blocks;
    std::string pending;
};

// The same framing written plainly: each block runs from the first byte that
// is not LF to the first empty line after it.
Framing referenceFraming(std::string_view stream) {
    Framing framing;
    for (;;) {
        std::size_t first = stream.find_first_not_of(scip::LF);
        if (first == std::string_view::npos) {
            return framing;
        }
        stream.remove_prefix(first);
        std::size_t end = stream.find(REPLY_END);
        if (end == std::string_view::npos) {
            framing.pending = std::string(stream);
            return framing;
        }
        framing.blocks.emplace_back(stream.substr(0, end + REPLY_END.size()));
        stream.remove_prefix(end + REPLY_END.size());
    }
}

void takeBlocks(scip::ReplyFramer& framer, std::vector<std::string>& blocks) {
    while (std::optional<std::string_view> block = framer.nextBlock()) {
        FUZZ_CHECK(block->size() >= REPLY_END.size());
        FUZZ_CHECK(block->front() != scip::LF);
        FUZZ_CHECK(block->find(REPLY_END) == block->size() - REPLY_END.size());
        blocks.emplace_back(*block);
    }
}

std::vector<std::string> framedInPieces(std::string_view stream, scip::ReplyFramer& framer) {
    std::vector<std::string> blocks;
    std::size_t at = 0;
    while (at < stream.size()) {
        std::size_t piece = 1 + static_cast<unsigned char>(stream[at]) % MAX_PIECE_BYTES;
        framer.append(stream.substr(at, piece));
        at += piece;
        takeBlocks(framer, blocks);
    }
    return blocks;
}

// The input again and again, as the link takes it: blocks out, and the
// unfinished rest dropped once it passes the bound.
void checkBoundedAsTheLinkBoundsIt(std::string_view stream) {
    constexpr std::size_t LIMIT = qrk::ScipLink::MAX_PENDING_BYTES;
    scip::ReplyFramer framer;
    std::vector<std::string> blocks;
    std::size_t sinceCleared = 0;
    for (std::size_t fed = 0; fed < LIMIT + 2 * stream.size(); fed += stream.size()) {
        framer.append(stream);
        sinceCleared += stream.size();
        takeBlocks(framer, blocks);
        FUZZ_CHECK(framer.pendingBytes() <= sinceCleared);
        if (framer.pendingBytes() > LIMIT) {
            framer.dropPending();
            sinceCleared = 0;
        }
        FUZZ_CHECK(framer.pendingBytes() <= LIMIT);
        blocks.clear();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view stream = fuzz::asText(data, size);
    Framing expected = referenceFraming(stream);

    scip::ReplyFramer whole;
    whole.append(stream);
    std::vector<std::string> wholeBlocks;
    takeBlocks(whole, wholeBlocks);
    FUZZ_CHECK(wholeBlocks == expected.blocks);
    FUZZ_CHECK(whole.pendingBytes() == expected.pending.size());

    scip::ReplyFramer pieces;
    FUZZ_CHECK(framedInPieces(stream, pieces) == expected.blocks);
    FUZZ_CHECK(pieces.pendingBytes() == expected.pending.size());

    if (size >= MIN_BYTES_TO_REPEAT) {
        checkBoundedAsTheLinkBoundsIt(stream);
    }
    return 0;
}
