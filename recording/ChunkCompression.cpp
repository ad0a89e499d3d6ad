// SPDX-License-Identifier: Apache-2.0
#include "ChunkCompression.h"

#include <lz4frame.h>
#include <zstd.h>

namespace qrk::mcap {

namespace {

// Fast levels: a recorder compresses as the scans come, on the host that
// reads the sensor.
constexpr int ZSTD_LEVEL = 1;
// Level 0 is the frame library's default, its fast mode.
constexpr int LZ4_LEVEL = 0;

// chunkCompressionName() hands these spellings out and decompressChunk() compares against them, so
// the names written and the names read cannot drift apart.
constexpr char LZ4_NAME[] = "lz4";
constexpr char ZSTD_NAME[] = "zstd";

McapResult<Done> corrupt(const std::string& what) {
    return failed(McapFailure::Corrupt, what);
}

// Decodes one frame into `out`, which decompressChunk() has already resized to the expected
// length. Here out.size() is therefore the target to reach, not a capacity to grow.
McapResult<Done> decompressLz4(ByteView stored, std::vector<std::uint8_t>& out) {
    LZ4F_dctx* context = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION))) {
        return corrupt("no memory to decompress an lz4 chunk");
    }
    std::size_t written = 0;
    std::size_t read = 0;
    // Any value but 0 lets the loop start. From then on it holds what LZ4F_decompress() returns: 0
    // once the frame is complete, otherwise a suggested size for the next input.
    std::size_t hint = 1;
    // The frame may not run past `out`: its size was bounded by the caller.
    while (hint != 0 && read < stored.size && written < out.size()) {
        // `room` and `taken` go in as the space and input available and come back as the bytes
        // produced and consumed, so both are set afresh each round.
        std::size_t room = out.size() - written;
        std::size_t taken = stored.size - read;
        hint = LZ4F_decompress(context, out.data() + written, &room, stored.data + read, &taken,
                               nullptr);
        // An error code is not a hint, so it is tested before the counts are used. The context has
        // no owner that frees it, hence the call on this way out too.
        if (LZ4F_isError(hint)) {
            LZ4F_freeDecompressionContext(context);
            return corrupt(std::string("an lz4 chunk that does not decompress (") +
                           LZ4F_getErrorName(hint) + ")");
        }
        written += room;
        read += taken;
        // With nothing produced and nothing consumed, another round would do the same for ever.
        // The check after the loop then judges what was reached.
        if (room == 0 && taken == 0) {
            break;
        }
    }
    LZ4F_freeDecompressionContext(context);
    // Both tests are needed. With 1000 bytes expected, a frame that ends after 900 gives hint 0
    // but written 900; a frame holding 1100 fills `out` at 1000 with the hint still above 0.
    if (hint != 0 || written != out.size()) {
        return corrupt("an lz4 chunk whose records are not the size it gives");
    }
    return Done{};
}

McapResult<Done> decompressZstd(ByteView stored, std::vector<std::uint8_t>& out) {
    // Decodes in one call and never writes past out.size(): content too large for it comes back as
    // an error, so the comparison below is left to catch content that is too short.
    const std::size_t got = ZSTD_decompress(out.data(), out.size(), stored.data, stored.size);
    if (ZSTD_isError(got)) {
        return corrupt(std::string("a zstd chunk that does not decompress (") +
                       ZSTD_getErrorName(got) + ")");
    }
    if (got != out.size()) {
        return corrupt("a zstd chunk whose records are not the size it gives");
    }
    return Done{};
}

}  // namespace

const char* chunkCompressionName(ChunkCompression compression) {
    switch (compression) {
        case ChunkCompression::Lz4:
            return LZ4_NAME;
        case ChunkCompression::Zstd:
            return ZSTD_NAME;
        case ChunkCompression::None:
            break;
    }
    return "";
}

const char* chunkCompressionOption(ChunkCompression compression) {
    // Only None needs a word of its own; the others reuse the record's name.
    return compression == ChunkCompression::None ? "none" : chunkCompressionName(compression);
}

// Tries each listed value against its option name, so a new compression has to be added to this
// list to be recognised. The match is exact: "lz4" gives Lz4, "LZ4" gives nullopt.
std::optional<ChunkCompression> chunkCompressionFromOption(std::string_view name) {
    for (ChunkCompression compression :
         {ChunkCompression::None, ChunkCompression::Lz4, ChunkCompression::Zstd}) {
        if (name == chunkCompressionOption(compression)) {
            return compression;
        }
    }
    return std::nullopt;
}

void compressChunk(ChunkCompression compression, ByteView records, std::vector<std::uint8_t>& out) {
    switch (compression) {
        case ChunkCompression::None:
            out.assign(records.data, records.data + records.size);
            return;
        case ChunkCompression::Lz4: {
            LZ4F_preferences_t preferences{};
            preferences.compressionLevel = LZ4_LEVEL;
            // Puts the uncompressed size in the frame's header, where a decoder can read it before
            // decoding.
            preferences.frameInfo.contentSize = records.size;
            // Sized for the worst case first, then cut to what was really written. The bound
            // depends on the preferences, so it takes the same ones as the compression.
            out.resize(LZ4F_compressFrameBound(records.size, &preferences));
            // Cannot fail with room for the bound.
            const std::size_t size = LZ4F_compressFrame(out.data(), out.size(), records.data,
                                                        records.size, &preferences);
            // An error code is a very large size_t and must not reach resize() as a length; `out`
            // ends up empty instead.
            out.resize(LZ4F_isError(size) ? 0 : size);
            return;
        }
        case ChunkCompression::Zstd: {
            out.resize(ZSTD_compressBound(records.size));
            const std::size_t size =
                ZSTD_compress(out.data(), out.size(), records.data, records.size, ZSTD_LEVEL);
            out.resize(ZSTD_isError(size) ? 0 : size);
            return;
        }
    }
}

McapResult<Done> decompressChunk(const std::string& compression, ByteView stored,
                                 std::uint64_t uncompressedSize, std::vector<std::uint8_t>& out) {
    // Allocates before looking at the stored bytes, which is why the size has to be bounded by
    // then. Both decoders take their limit from out.size().
    out.resize(static_cast<std::size_t>(uncompressedSize));
    if (compression.empty()) {
        // Compared before the copy, because `out` holds just uncompressedSize bytes: 120 stored
        // bytes for a size of 100 would run 20 past its end.
        if (stored.size != uncompressedSize) {
            return corrupt("a chunk whose sizes do not match");
        }
        std::copy(stored.data, stored.data + stored.size, out.begin());
        return Done{};
    }
    if (compression == LZ4_NAME) {
        return decompressLz4(stored, out);
    }
    if (compression == ZSTD_NAME) {
        return decompressZstd(stored, out);
    }
    // The name as the file has it: the programs escape what they show.
    return corrupt("a chunk compressed with \"" + compression + "\"" +
                   " (lz4, zstd and none are read)");
}

}  // namespace qrk::mcap
