// SPDX-License-Identifier: Apache-2.0
// The MCAP reader against recordings in urg-record's layout: what it reads
// agrees with the readers from outside the project, a file cut anywhere
// reads back to its last whole record as the writer's own check counts
// them, and damage in a whole record is a failure at that record.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "CaseName.h"
#include "ChildProcess.h"
#include "LittleEndianBuffer.h"
#include "McapFileCheck.h"
#include "McapReader.h"
#include "McapReading.h"
#include "McapRecords.h"
#include "RawReplyMessage.h"
#include "ScratchFolder.h"
#include "TestRecordings.h"

namespace qrk::test {
namespace {

using qrk::test::operator<<;

constexpr int SCANS = 60;
// Splits the file into 50 equal parts; the loop that uses it stops at 49, since the full size is
// listed among the cuts by hand.
constexpr int EVEN_CUTS = 50;

// Replaces what the path held before, so tests can reuse one name. The stream is a temporary and
// closes at the end of the statement, so the bytes are in the file by the time a reader opens it.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

// Every record a reader hands out, and how its reading ended.
struct ReadBack {
    // The reader is gone once readAll returns, so a view's own content pointer must not be
    // followed after that. Point it at the string of the same index in `contents` before decoding
    // the record.
    std::vector<McapRecordView> records;  // contents copied into `contents`
    std::vector<std::string> contents;
    std::uint64_t messages = 0;
    bool cutShort = false;
    McapFailure failure = McapFailure::None;
    std::string detail;
};

// Stops at the first failure but keeps the records read up to there, which the damage tests count
// on. cutShort is filled in only when the reading ends without a failure, so after one it stays
// false and says nothing.
ReadBack readAll(const std::string& path) {
    ReadBack back;
    McapResult<std::unique_ptr<McapReader>> reader = McapReader::open(path);
    if (!reader.ok()) {
        back.failure = reader.failure();
        back.detail = reader.detail();
        return back;
    }
    while (true) {
        McapResult<std::optional<McapRecordView>> record = (*reader)->next();
        if (!record.ok()) {
            back.failure = record.failure();
            back.detail = record.detail();
            return back;
        }
        // No record and no failure means the reader has nothing more to give, for a complete file
        // and a cut one alike; cutShort tells them apart.
        if (!*record) {
            break;
        }
        back.records.push_back(**record);
        // Copied now, before the next call to next(), and with its size, since the contents are
        // binary and may hold zero bytes.
        back.contents.emplace_back(reinterpret_cast<const char*>((*record)->content),
                                   (*record)->size);
        back.messages += (*record)->opcode == mcap::MESSAGE ? 1 : 0;
    }
    back.cutShort = (*reader)->cutShort();
    return back;
}

// Gives each test a scratch folder of its own with a freshly written, undamaged recording in it. A
// failed assertion in SetUp keeps the test body from running on a missing file.
class McapReaderTest : public testing::Test {
  protected:
    void SetUp() override {
        path_ = folder_.path() + "/session.mcap";
        RecordingContent content = synthesizedRecording("C270", SCANS);
        // Without health messages the recording has just raw replies and scans, the two kinds the
        // comparison with the outside reader tells apart.
        content.withHealth = false;
        ASSERT_EQ(writeRecording(path_, content), "");
    }

    ScratchFolder folder_{"mcap-reader"};
    std::string path_;
};

TEST_F(McapReaderTest, ReadsWhatTheOutsideReadersRead) {
    McapReading outside = readMcap({path_}, {false, true});
    ASSERT_TRUE(outside.ok) << outside.error;
    const nlohmann::json& file = outside.files[0];

    ReadBack own = readAll(path_);
    ASSERT_EQ(own.failure, McapFailure::None) << own.detail;
    EXPECT_FALSE(own.cutShort);
    std::vector<nlohmann::json> messages;
    std::vector<std::string> attachments;
    bool inSummary = false;
    // A second reader for the lookups by position. It has not walked the file itself, so a
    // position found by one reader is shown to hold in another.
    McapResult<std::unique_ptr<McapReader>> again = McapReader::open(path_);
    ASSERT_TRUE(again.ok());
    std::vector<std::uint8_t> reread;
    for (std::size_t i = 0; i < own.records.size(); ++i) {
        McapRecordView record = own.records[i];
        record.content = reinterpret_cast<const std::uint8_t*>(own.contents[i].data());
        // Set from DataEnd on and never cleared, so that only messages of the data section are
        // compared with the outside reader's.
        inSummary = inSummary || record.opcode == mcap::DATA_END;
        if (record.opcode == mcap::HEADER) {
            McapResult<mcap::Header> header = mcap::readHeader(record);
            ASSERT_TRUE(header.ok()) << header.detail();
            EXPECT_EQ(header->profile, file["profile"]);
            EXPECT_EQ(header->library, file["library"]);
        } else if (record.opcode == mcap::ATTACHMENT) {
            McapResult<mcap::Attachment> attachment = mcap::readAttachment(record);
            ASSERT_TRUE(attachment.ok()) << attachment.detail();
            // Attachments are paired by their order in the file: the number of names gathered so
            // far is the index into the other list. The name must therefore be pushed after this
            // lookup, not before.
            const nlohmann::json& theirs = file["attachments"][attachments.size()];
            EXPECT_EQ(attachment->name, theirs["name"]);
            EXPECT_EQ(attachment->mediaType, theirs["mediaType"]);
            EXPECT_EQ(attachment->data.text(), fromHex(theirs["data"]));
            attachments.push_back(attachment->name);
        } else if (record.opcode == mcap::MESSAGE && !inSummary) {
            McapResult<mcap::Message> message = mcap::readMessage(record);
            ASSERT_TRUE(message.ok()) << message.detail();
            // The times go in as decimal text, the form they are compared in below; a nanosecond
            // count past 2^53 would not survive as a double. The data are raw bytes and need not
            // be UTF-8, so dumping this object as JSON text can throw.
            nlohmann::json mine = {{"channel", message->channelId},
                                   {"sequence", message->sequence},
                                   {"logTime", std::to_string(message->logTimeNs)},
                                   {"publishTime", std::to_string(message->publishTimeNs)},
                                   {"data", message->data.text()}};
            messages.push_back(mine);
            // Read again where it stands, as a player does.
            McapResult<std::uint8_t> opcode = (*again)->recordAt(record.position, reread);
            ASSERT_TRUE(opcode.ok()) << opcode.detail();
            EXPECT_EQ(*opcode, mcap::MESSAGE);
            EXPECT_EQ(std::string(reread.begin(), reread.end()), own.contents[i]);
        }
    }
    EXPECT_EQ(attachments, (std::vector<std::string>{"VV", "PP", "II"}));
    // The outside reader decodes the raw replies (UInt8MultiArray) apart
    // from the LaserScans; each reply is the bytes this reader's message holds.
    std::size_t theirs = 0;
    std::uint64_t scans = 0;
    const nlohmann::json& replies = file["rosMessages"];
    // Walks both lists once, in file order. The index into the replies moves only when channel and
    // sequence both match; a message that does not match counts as a scan. With messages reply 1,
    // scan 1, reply 2 against replies 1 and 2, the index goes 0, 1, 1, 2 and one scan is counted.
    for (const nlohmann::json& mine : messages) {
        if (theirs < replies.size() && replies[theirs]["channel"] == mine["channel"] &&
            replies[theirs]["sequence"] == mine["sequence"]) {
            const nlohmann::json& other = replies[theirs++];
            EXPECT_EQ(mine["logTime"], other["logTime"]);
            EXPECT_EQ(mine["publishTime"], other["publishTime"]);
            // A named copy, because the decoder takes a bare pointer and the bytes have to outlive
            // the call.
            const std::string bytes = mine["data"];
            CdrResult<std::string> reply =
                decodeRawReply(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ASSERT_TRUE(reply.ok()) << reply.detail();
            EXPECT_EQ(*reply, fromHex(other["value"]["data"]));
        } else {
            ++scans;
        }
    }
    // A reply that is missing or out of order here would hold the index back for good, so this
    // catches it. The next check keeps two empty lists from passing as agreement.
    EXPECT_EQ(theirs, replies.size());
    EXPECT_GT(theirs, 0u);
    EXPECT_EQ(scans, file["scans"].size());
}

// The outside check of the ros2 profile finds each thing that made ROS 2's
// bag tools refuse the files of the first layout (tests/data); the
// recorder's tests hold its files of the present one to it.
TEST_F(McapReaderTest, TheRos2ProfileCheckFindsWhatTheFirstLayoutBroke) {
    const std::string old = std::string(TEST_DATA_DIR) + "/recording-layout-1.mcap";
    McapReading reading = readMcap({old});
    ASSERT_TRUE(reading.ok) << reading.error;
    const std::vector<std::string> problems = reading.files[0]["ros2Problems"];
    // Compared as a whole, so the wording and the order count: the channels' problems by channel
    // number, then the one that concerns the whole file.
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "channel 1 (/scan/scip): message encoding scip2, not cdr",
                            "channel 1 (/scan/scip): no schema",
                            "channel 1 (/scan/scip): no offered_qos_profiles",
                            "channel 2 (/scan): no offered_qos_profiles",
                            "channel 3 (/urg/health): message encoding json, not cdr",
                            "channel 3 (/urg/health): schema encoding jsonschema, not ros2msg",
                            "channel 3 (/urg/health): schema name urg/LinkHealth is not "
                            "package/msg/Type",
                            "channel 3 (/urg/health): no offered_qos_profiles",
                            "message encodings scip2, cdr, json: more than one serialisation "
                            "format",
                        }));
}

TEST_F(McapReaderTest, FileCutAnywhereReadsToItsLastWholeRecord) {
    const std::string whole = contentsOf(path_);
    // Starts at 8, the magic alone, because readAll makes no allowance for a cut magic as
    // checkMcapFile does. At size - 8 only the closing magic is gone: DataEnd and Footer are still
    // there, so cutShort alone must show the file as incomplete.
    std::set<std::size_t> cuts{8, 9, 16, whole.size() - 8, whole.size() - 1, whole.size()};
    for (int k = 1; k < EVEN_CUTS; ++k) {
        cuts.insert(whole.size() * k / EVEN_CUTS);
    }
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(whole.size()));
        const std::string path = folder_.path() + "/cut.mcap";
        writeBytes(path, whole.substr(0, cut));
        McapResult<McapFileState> check = checkMcapFile(path);
        ASSERT_TRUE(check.ok()) << check.detail();
        ReadBack own = readAll(path);
        ASSERT_EQ(own.failure, McapFailure::None) << own.detail;
        EXPECT_EQ(own.messages, check->messages);
        EXPECT_EQ(own.cutShort, !check->complete);
    }
}

// A file of a Header and one chunk whose compression is named `compression`.
std::string fileWithChunk(const std::string& compression, const std::string& records) {
    std::vector<std::uint8_t> bytes(std::begin(mcap::MAGIC), std::end(mcap::MAGIC));
    LittleEndianBuffer out(bytes);
    mcap::append(out, mcap::Header{"ros2", "test"});
    // The times are zero, and so is the CRC, which in MCAP means that none is given. A failure
    // then comes from the compression or the records and not from a checksum. The uncompressed
    // size is stated as the length of the given bytes, whether or not they are really compressed.
    mcap::append(out, mcap::Chunk{0, 0, records.size(), 0, compression, records});
    return std::string(bytes.begin(), bytes.end());
}

// The cases are plain function pointers, so their lambdas cannot capture; all they know of the
// recording is the string they are handed.
struct DamageCase {
    const char* name;
    // The damaged file, from the whole one.
    std::string (*damage)(const std::string& whole);
    // Only the beginning of the detail, since an offset or a decompressor's own message may follow
    // it.
    const char* detailStart;
};

// Steps from record to record over the opcode, the length of eight bytes and the content: a record
// at offset 8 with 16 bytes of content puts the next at 8 + 9 + 16 = 33. The opcode must occur at
// the top level, as nothing else ends the walk and chunks are not looked into.
std::size_t firstRecordOf(const std::string& whole, std::uint8_t opcode) {
    std::size_t at = sizeof mcap::MAGIC;
    while (static_cast<std::uint8_t>(whole[at]) != opcode) {
        std::uint64_t length = 0;
        for (int i = 0; i < 8; ++i) {
            // Little-endian: the bytes 2C 01 and six zeros give 0x2C + 0x01 * 256 = 300. Without
            // the inner cast a byte from 0x80 up could be sign-extended and set all the higher
            // bits.
            length |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(whole[at + 1 + i]))
                      << (8 * i);
        }
        at += mcap::RECORD_PREFIX_BYTES + length;
    }
    return at;
}

// The first two cases flip one bit of the real recording; the others build a small file and ignore
// the argument. The odd compression name shows that the detail repeats it byte for byte. The last
// case is a message record claiming 255 bytes in a chunk of 9; its size is passed along because
// the zeros would otherwise end the string.
const DamageCase DAMAGE_CASES[] = {
    {"ChunkByteChanged",
     [](const std::string& whole) {
         std::string bytes = whole;
         // Byte 100 lies past the record's prefix (9 bytes), the chunk's fixed fields (40) and its
         // short compression name, so it falls in the stored records. Flipping a bit leaves every
         // length as it was, and the chunk is still read as a whole record.
         bytes[firstRecordOf(whole, mcap::CHUNK) + 100] ^= 0x01;
         return bytes;
     },
     "a chunk whose CRC is wrong at offset "},
    {"AttachmentByteChanged",
     [](const std::string& whole) {
         std::string bytes = whole;
         // The first attachment is "VV": prefix, two times, name length and name take 9 + 16 + 4 +
         // 2 = 31 bytes. Byte 40 is beyond them, so the name the failure quotes is still intact.
         bytes[firstRecordOf(whole, mcap::ATTACHMENT) + 40] ^= 0x01;
         return bytes;
     },
     "Attachment \""},
    {"ChunkOfUnknownCompression",
     [](const std::string&) { return fileWithChunk("br\x1b[2J", "whatever"); },
     "a chunk compressed with \"br\x1b[2J\" (lz4, zstd and none are read) at offset "},
    {"ZstdChunkThatDoesNotDecompress",
     [](const std::string&) { return fileWithChunk("zstd", "whatever"); },
     "a zstd chunk that does not decompress ("},
    {"Lz4ChunkThatDoesNotDecompress",
     [](const std::string&) { return fileWithChunk("lz4", "whatever"); },
     "an lz4 chunk that does not decompress ("},
    {"RecordRunsPastItsChunk",
     [](const std::string&) { return fileWithChunk("", std::string("\x05\xff\0\0\0\0\0\0\0", 9)); },
     "a record that runs past its chunk at offset "},
};

// Takes the intact recording from the base fixture and writes the damaged one beside it, under
// another name.
class McapReaderDamage : public McapReaderTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(McapReaderDamage, FailsAtTheDamagedRecordAndKeepsWhatCameBefore) {
    const std::string path = folder_.path() + "/damaged.mcap";
    writeBytes(path, GetParam().damage(contentsOf(path_)));
    ReadBack own = readAll(path);
    // An attachment's damage is found in its record, before the reader's
    // CRC of the data section finds it.
    for (std::size_t i = 0; i < own.records.size(); ++i) {
        McapRecordView record = own.records[i];
        record.content = reinterpret_cast<const std::uint8_t*>(own.contents[i].data());
        McapResult<mcap::Attachment> attachment = mcap::readAttachment(record);
        if (record.opcode == mcap::ATTACHMENT && !attachment.ok()) {
            // Replaces whatever failure readAll ended with, and the break keeps the first damaged
            // attachment. In the chunk cases no attachment fails, so readAll's own failure stands.
            own.failure = attachment.failure();
            own.detail = attachment.detail();
            break;
        }
    }
    EXPECT_EQ(own.failure, McapFailure::Corrupt);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the detail begins with the expected text.
    EXPECT_EQ(own.detail.rfind(GetParam().detailStart, 0), 0u) << own.detail;
    EXPECT_GE(own.records.size(), 1u) << "the Header before the damage";
    EXPECT_EQ(own.records.front().opcode, mcap::HEADER);
}

INSTANTIATE_TEST_SUITE_P(Cases, McapReaderDamage, testing::ValuesIn(DAMAGE_CASES), CaseName());

// A file another tool wrote, its chunks compressed with zstd by the MCAP
// project's own writer (tests/mcap-reader/write-mcap.mjs): every message
// reads back as that writer was given it.
TEST_F(McapReaderTest, ReadsTheZstdChunksOfAnotherWriter) {
    constexpr int MESSAGES = 200;
    const std::string path = folder_.path() + "/theirs.mcap";
    SpawnOptions spawn;
    spawn.argv = {"node", MCAP_WRITER_SCRIPT, path, std::to_string(MESSAGES)};
    ChildProcess writer(spawn);
    std::optional<int> status = writer.waitForExit(std::chrono::seconds(60));
    // An absent status fails here just as a nonzero one does, so a writer that has not exited is
    // not taken for a success.
    ASSERT_TRUE(status && *status == 0) << writer.startError() << writer.stderrText();
    McapReading theirs = readMcap({path}, {false, false});
    ASSERT_TRUE(theirs.ok) << theirs.error;
    // Makes sure the file is what this test needs: zstd its only compression, and at least three
    // chunks, so that the reader has to go from one to the next.
    ASSERT_EQ(theirs.files[0]["indexed"]["chunkCompressions"], nlohmann::json::array({"zstd"}));
    ASSERT_GT(theirs.files[0]["indexed"]["chunkCount"].get<int>(), 2);

    ReadBack own = readAll(path);
    ASSERT_EQ(own.failure, McapFailure::None) << own.detail;
    EXPECT_FALSE(own.cutShort);
    // Counts messages only, while i counts all records; the expected text and times follow from
    // this number.
    int index = 0;
    for (std::size_t i = 0; i < own.records.size(); ++i) {
        McapRecordView record = own.records[i];
        if (record.opcode != mcap::MESSAGE) {
            continue;
        }
        record.content = reinterpret_cast<const std::uint8_t*>(own.contents[i].data());
        McapResult<mcap::Message> message = mcap::readMessage(record);
        ASSERT_TRUE(message.ok()) << message.detail();
        std::string expected;
        // Message n repeats its line n % 7 + 1 times: message 6 has seven lines, message 7 one
        // again, and message 9 three times "scan 9".
        for (int k = 0; k < index % 7 + 1; ++k) {
            expected += "scan " + std::to_string(index) + "\n";
        }
        EXPECT_EQ(message->data.text(), expected) << "message " << index;
        // Messages are 25 ms apart: number 4 is logged at 1'700'000'000'100'000'000. The unsigned
        // long long factor is needed, as 25'000'000 * 199 no longer fits a 32-bit int.
        EXPECT_EQ(message->logTimeNs, 1'700'000'000'000'000'000ULL + 25'000'000ULL * index);
        EXPECT_EQ(message->publishTimeNs, message->logTimeNs - 2'000'000ULL);
        ++index;
    }
    EXPECT_EQ(index, MESSAGES);
    auto check = checkMcapFile(path);
    ASSERT_TRUE(check.ok()) << check.detail();
    EXPECT_TRUE(check->complete);
}

// A length is weighed against the file before anything is taken for it: a
// record that runs past the end is a cut, and one the file holds but past
// the reader's limit is refused, naming it.
TEST_F(McapReaderTest, TakesNoMemoryForWhatALengthClaims) {
    const std::string whole = contentsOf(path_);
    const std::string path = folder_.path() + "/claims.mcap";
    // Keeps all that stands before the first chunk, then adds a record whose length has 0x10 as
    // its highest byte, a claim of 2^60 bytes, with only ten behind it. The prefix is built with
    // an explicit size of 9 because it contains zeros.
    std::string claims = whole.substr(0, firstRecordOf(whole, mcap::CHUNK));
    claims += std::string("\x06\0\0\0\0\0\0\0\x10", 9) + "0123456789";
    writeBytes(path, claims);
    ReadBack cut = readAll(path);
    EXPECT_EQ(cut.failure, McapFailure::None) << cut.detail;
    EXPECT_TRUE(cut.cutShort);

    McapReadLimits small;
    small.recordBytes = 1000;
    auto reader = McapReader::open(path_, small);
    ASSERT_TRUE(reader.ok()) << reader.detail();
    McapResult<std::optional<McapRecordView>> record = std::optional<McapRecordView>();
    // Ends at a failure or at the end of the file. Reaching the end would mean that no record was
    // over the limit, and the check for TooLarge then fails.
    do {
        record = (*reader)->next();
    } while (record.ok() && *record);
    EXPECT_EQ(record.failure(), McapFailure::TooLarge);
    EXPECT_EQ(record.detail().rfind("a record (opcode ", 0), 0u) << record.detail();
    EXPECT_NE(record.detail().find(", more than the 1000 this reader takes"), std::string::npos)
        << record.detail();
}

TEST_F(McapReaderTest, TellsAFileThatIsNoMcapFromOneThatIsMissing) {
    const std::string text = folder_.path() + "/snapshot.txt";
    writeBytes(text, "0 1000\n90 1000\n");
    McapResult<std::unique_ptr<McapReader>> notMcap = McapReader::open(text);
    EXPECT_EQ(notMcap.failure(), McapFailure::NotMcap);
    // Both details are compared in full: the path comes first, then the reason, which for the
    // missing file is the system's own text for the error.
    EXPECT_EQ(notMcap.detail(), text + ": not an MCAP file (no MCAP magic at its start)");
    McapResult<std::unique_ptr<McapReader>> missing = McapReader::open(folder_.path() + "/none");
    EXPECT_EQ(missing.failure(), McapFailure::CannotOpen);
    EXPECT_EQ(missing.detail(), folder_.path() + "/none: No such file or directory");
}

}  // namespace
}  // namespace qrk::test
