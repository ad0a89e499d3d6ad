// SPDX-License-Identifier: Apache-2.0
#include "McapFileCheck.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "McapReader.h"

namespace qrk {

namespace {

// A file cut inside its magic: nothing whole yet, but no other kind of file.
bool isCutMagic(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // An empty file passes too, since comparing no bytes succeeds; eight or more bytes never do.
    // The cast matters because the magic opens with 0x89, which a signed char holds as a negative
    // number.
    return bytes.size() < sizeof mcap::MAGIC &&
           std::equal(bytes.begin(), bytes.end(), mcap::MAGIC,
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

McapResult<McapFileState> checkMcapFile(const std::string& path) {
    McapResult<std::unique_ptr<McapReader>> reader = McapReader::open(path);
    // Has to come before the general failure below, which would report a recording cut in its
    // first bytes as no MCAP file.
    if (reader.failure() == McapFailure::NotMcap && isCutMagic(path)) {
        return McapFileState{};
    }
    if (!reader.ok()) {
        return reader.why();
    }
    McapFileState state;
    bool dataEnded = false;
    bool footer = false;
    std::optional<std::uint64_t> lastChunk;
    while (true) {
        McapResult<std::optional<McapRecordView>> record = (*reader)->next();
        if (!record.ok()) {
            return failed(record.failure(), path + ": " + record.detail());
        }
        if (!*record) {
            break;
        }
        const McapPosition& at = (*record)->position;
        if (at.inChunk == McapPosition::NOT_IN_CHUNK) {
            ++state.records;
        } else if (at.recordOffset != lastChunk) {
            // Records from one chunk share its offset, so only the first of them counts it: three
            // messages from a chunk at offset 200 add 1 to records and 3 to messages.
            lastChunk = at.recordOffset;
            ++state.records;
        }
        state.messages += (*record)->opcode == mcap::MESSAGE ? 1 : 0;
        dataEnded = dataEnded || (*record)->opcode == mcap::DATA_END;
        footer = footer || (*record)->opcode == mcap::FOOTER;
    }
    state.wholeBytes = (*reader)->wholeBytes();
    state.complete = dataEnded && footer && !(*reader)->cutShort();
    if (state.complete) {
        // Added only for a complete file, as a cut one may lack the closing magic.
        state.wholeBytes += sizeof mcap::MAGIC;
    }
    return state;
}

}  // namespace qrk
