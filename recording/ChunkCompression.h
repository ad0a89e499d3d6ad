// SPDX-License-Identifier: Apache-2.0
#pragma once

// How a chunk's records are stored: as they are, or compressed as MCAP names
// it ("lz4": an LZ4 frame; "zstd": a Zstandard frame). Pure: bytes in, bytes
// out, no I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "McapFailure.h"
#include "McapRecords.h"

namespace qrk::mcap {

enum class ChunkCompression { None, Lz4, Zstd };

// The name a Chunk record carries: "", "lz4" or "zstd".
const char* chunkCompressionName(ChunkCompression compression);
// The name a user gives: "none", "lz4" or "zstd".
const char* chunkCompressionOption(ChunkCompression compression);
std::optional<ChunkCompression> chunkCompressionFromOption(std::string_view name);

// Replaces `out` with `records` stored as `compression` (a copy for None).
void compressChunk(ChunkCompression compression, ByteView records, std::vector<std::uint8_t>& out);

// Replaces `out` with the records of a chunk stored as `compression` (its
// record's name), which must come to exactly `uncompressedSize` bytes; the
// caller bounds that size before. Fails with Corrupt, the detail saying what
// is wrong but not where, for an unknown name, damaged data or another size.
McapResult<Done> decompressChunk(const std::string& compression, ByteView stored,
                                 std::uint64_t uncompressedSize, std::vector<std::uint8_t>& out);

}  // namespace qrk::mcap
