// SPDX-License-Identifier: Apache-2.0
#include "McapFileCheck.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "FileReads.h"
#include "McapRecords.h"

namespace qrk {

namespace {

// Larger than any record this project writes by far; a length past it is damage.
constexpr std::uint64_t MAX_RECORD_BYTES = 1ULL << 30;
// Comes to 28: start time at 0, end time at 8, uncompressed size at 16 and CRC at 24, which is
// where checkChunk() reads the last two. The compression string's length follows at 28.
constexpr std::size_t CHUNK_FIXED_BYTES = 8 + 8 + 8 + 4;
// The Footer's two offsets, 8 bytes each, come before its CRC, so the CRC stands at 16 and the
// content is 20 bytes in all.
constexpr std::size_t FOOTER_CRC_OFFSET = 8 + 8;

// Little-endian, lowest byte first: 2C 01 gives 0x2C + (0x01 << 8) = 300. The cast comes before
// the shift because a byte would otherwise be promoted to int, too narrow for shifts of 32 and up.
// `width` may be 8 at most.
std::uint64_t readLe(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return value;
}

// Carries a CRC on over more bytes: 0 starts one, and feeding a section piece by piece in file
// order gives the same value as feeding it whole.
std::uint32_t crcOf(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

// Walks the file once, front to back. run() reads each top-level record and feeds the section
// CRCs, checkRecord() judges it, and state_ grows only by what passed. The descriptor is borrowed,
// and an object serves for one run(), since position and CRCs are not set back.
class Checker {
  public:
    Checker(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    McapResult<McapFileState> run();

  private:
    // Reads up to `size` bytes; fewer only at the end of the file.
    McapResult<std::size_t> read(std::uint8_t* into, std::size_t size);
    // The offset is that of the top-level record being checked; for a fault inside a chunk it is
    // the chunk's.
    McapResult<Done> corrupt(const std::string& what) const {
        return failed(McapFailure::Corrupt,
                      path_ + ": " + what + " at offset " + std::to_string(recordStart_));
    }
    McapResult<Done> checkChunk(const std::vector<std::uint8_t>& content);
    McapResult<Done> checkRecord(std::uint8_t opcode, const std::vector<std::uint8_t>& content);

    int fd_;
    std::string path_;
    McapFileState state_;
    std::uint64_t position_ = 0;  // where the next read begins
    std::uint64_t recordStart_ = 0;
    // Covers the file from its opening magic up to the DataEnd record, which is left out.
    std::uint32_t dataCrc_ = 0;
    std::uint32_t summaryCrc_ = 0;
    bool afterDataEnd_ = false;
    // The first byte after the DataEnd record, the only non-zero summary start the Footer may
    // name.
    std::uint64_t summaryStart_ = 0;
    bool footerSeen_ = false;
};

McapResult<std::size_t> Checker::read(std::uint8_t* into, std::size_t size) {
    McapResult<std::size_t> got = readFullyAt(fd_, path_, position_, into, size);
    if (got.ok()) {
        // Moves by what was read, not by what was asked for, so a short read leaves the position
        // at the end of the file.
        position_ += *got;
    }
    return got;
}

// Checks the chunk's fields, then its sizes, then its CRC, and only then walks its records; each
// step relies on the one before for its bounds.
McapResult<Done> Checker::checkChunk(const std::vector<std::uint8_t>& content) {
    if (content.size() < CHUNK_FIXED_BYTES + 4) {
        return corrupt("chunk too short");
    }
    std::uint64_t uncompressedSize = readLe(&content[16], 8);
    auto expectedCrc = static_cast<std::uint32_t>(readLe(&content[24], 4));
    std::size_t at = CHUNK_FIXED_BYTES;
    std::uint64_t compressionLength = readLe(&content[at], 4);
    at += 4;
    if (compressionLength != 0) {
        return corrupt("compressed chunk");
    }
    // The first test must stay first: it makes sure the 8 length bytes exist and keeps the
    // subtractions after it from wrapping. With 140 content bytes the length field sits at 32, the
    // records begin at 40, and both sizes must say 100.
    if (content.size() - at < 8 || readLe(&content[at], 8) != content.size() - at - 8 ||
        uncompressedSize != content.size() - at - 8) {
        return corrupt("chunk sizes do not match");
    }
    at += 8;
    const std::uint8_t* records = &content[at];
    std::size_t size = content.size() - at;
    // A stored 0 means that no CRC was written, so nothing is compared.
    if (expectedCrc != 0 && crcOf(0, records, size) != expectedCrc) {
        return corrupt("chunk CRC wrong");
    }
    for (std::size_t pos = 0; pos < size;) {
        // The length is compared with what is left rather than added to `pos`, as a damaged 64-bit
        // length could wrap the sum. With 50 bytes left, a record may hold 41 after its 9-byte
        // prefix.
        if (size - pos < mcap::RECORD_PREFIX_BYTES ||
            readLe(records + pos + 1, 8) > size - pos - mcap::RECORD_PREFIX_BYTES) {
            return corrupt("record in chunk runs past it");
        }
        // Messages in chunks join the same count as top-level ones, whereas state_.records counts
        // top-level records only.
        state_.messages += records[pos] == mcap::MESSAGE ? 1 : 0;
        pos += mcap::RECORD_PREFIX_BYTES + readLe(records + pos + 1, 8);
    }
    return Done{};
}

McapResult<Done> Checker::checkRecord(std::uint8_t opcode,
                                      const std::vector<std::uint8_t>& content) {
    switch (opcode) {
        case mcap::CHUNK:
            return checkChunk(content);
        case mcap::MESSAGE:
            ++state_.messages;
            return Done{};
        case mcap::ATTACHMENT:
            // The attachment's last 4 bytes are the CRC of everything before them in its content.
            if (content.size() < 4 || crcOf(0, content.data(), content.size() - 4) !=
                                          readLe(&content[content.size() - 4], 4)) {
                return corrupt("attachment CRC wrong");
            }
            return Done{};
        case mcap::DATA_END: {
            auto expected = content.size() >= 4 ? readLe(content.data(), 4) : 1;
            // dataCrc_ is complete here: run() has added each record before this one and never
            // adds the DataEnd itself. A stored 0 is not compared.
            if (expected != 0 && expected != dataCrc_) {
                return corrupt("data section CRC wrong");
            }
            afterDataEnd_ = true;
            return Done{};
        }
        case mcap::FOOTER: {
            if (content.size() != FOOTER_CRC_OFFSET + 4) {
                return corrupt("footer of the wrong size");
            }
            std::uint64_t summaryStart = readLe(content.data(), 8);
            auto expected = static_cast<std::uint32_t>(readLe(&content[FOOTER_CRC_OFFSET], 4));
            // summaryCrc_ already holds the summary's records and the Footer's opcode and length;
            // the 16 bytes before the CRC field finish it.
            std::uint32_t crc = crcOf(summaryCrc_, content.data(), FOOTER_CRC_OFFSET);
            if (summaryStart != 0 && summaryStart != summaryStart_) {
                return corrupt("footer's summary start wrong");
            }
            if (expected != 0 && crc != expected) {
                return corrupt("summary CRC wrong");
            }
            footerSeen_ = true;
            return Done{};
        }
        default:
            return Done{};
    }
}

// Has three kinds of outcome: a failure for damage or a failed read, a state without `complete`
// set here for a file that is cut short or does not end as it should, and a complete state.
McapResult<McapFileState> Checker::run() {
    std::uint8_t magic[sizeof mcap::MAGIC];
    auto got = read(magic, sizeof magic);
    if (!got.ok()) {
        return got.why();
    }
    if (*got < sizeof magic) {
        return state_;  // cut inside the magic: nothing whole yet
    }
    if (!std::equal(magic, magic + sizeof magic, mcap::MAGIC)) {
        return failed(McapFailure::NotMcap, path_);
    }
    // The opening magic counts towards the data section's CRC.
    dataCrc_ = crcOf(0, magic, sizeof magic);
    state_.wholeBytes = sizeof magic;

    std::vector<std::uint8_t> content;
    while (!footerSeen_) {
        recordStart_ = state_.wholeBytes;
        std::uint8_t prefix[mcap::RECORD_PREFIX_BYTES];
        got = read(prefix, sizeof prefix);
        if (!got.ok()) {
            return got.why();
        }
        if (*got < sizeof prefix) {
            return state_;
        }
        std::uint64_t length = readLe(prefix + 1, 8);
        // Tested before the resize, so that a damaged length does not lead to a huge allocation.
        if (length > MAX_RECORD_BYTES) {
            return corrupt("record of " + std::to_string(length) + " bytes").why();
        }
        content.resize(length);
        got = read(content.data(), content.size());
        if (!got.ok()) {
            return got.why();
        }
        if (*got < length) {
            return state_;
        }
        // The summary's CRC runs from its start up to the Footer's CRC field
        // (checkRecord takes the Footer's part).
        bool inSummary = afterDataEnd_;
        // inSummary is taken before checkRecord() sets afterDataEnd_, so the DataEnd does not
        // count as part of the summary. This CRC has to be fed first, because checkRecord()
        // compares it when it meets the Footer.
        if (inSummary) {
            summaryCrc_ = crcOf(summaryCrc_, prefix, sizeof prefix);
            if (prefix[0] != mcap::FOOTER) {
                summaryCrc_ = crcOf(summaryCrc_, content.data(), content.size());
            }
        } else if (prefix[0] == mcap::DATA_END) {
            // A DataEnd at offset 1000 with 4 content bytes puts the summary at 1000 + 9 + 4 =
            // 1013.
            summaryStart_ = recordStart_ + sizeof prefix + length;
        }
        auto checked = checkRecord(prefix[0], content);
        if (!checked.ok()) {
            return checked.why();
        }
        if (!inSummary && prefix[0] != mcap::DATA_END) {
            dataCrc_ = crcOf(dataCrc_, prefix, sizeof prefix);
            dataCrc_ = crcOf(dataCrc_, content.data(), content.size());
        }
        // Reached only by a record that is whole and passed its check, so wholeBytes stays at the
        // end of the last good one.
        state_.wholeBytes += sizeof prefix + length;
        ++state_.records;
    }

    got = read(magic, sizeof magic);
    if (!got.ok()) {
        return got.why();
    }
    // One byte is asked for past the closing magic, to learn whether the file goes on.
    std::uint8_t beyond = 0;
    auto extra = read(&beyond, 1);
    if (!extra.ok()) {
        return extra.why();
    }
    // If the magic is short or different, or bytes follow it, the state still goes back as a
    // success, with wholeBytes at the end of the Footer.
    if (*got == sizeof magic && std::equal(magic, magic + sizeof magic, mcap::MAGIC) &&
        *extra == 0) {
        state_.wholeBytes += sizeof magic;
        state_.complete = true;
    }
    return state_;
}

}  // namespace

McapResult<McapFileState> checkMcapFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failed(McapFailure::CannotOpen, path + ": " + std::strerror(errno));
    }
    // Checker does not close the descriptor, so it is closed here once run() has returned, with a
    // state or a failure.
    auto state = Checker(fd, path).run();
    ::close(fd);
    return state;
}

}  // namespace qrk
