// SPDX-License-Identifier: Apache-2.0
// MCAP files from McapWriter read back by the readers from outside the
// project (McapReading.h) and by the writer's own check.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "McapFileCheck.h"
#include "McapReading.h"
#include "McapTestScans.h"
#include "ScratchFolder.h"

namespace qrk::test {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// Records scans through McapWriter and compares what readMcap and checkMcapFile find in the file
// with what was put in. The fixture's record() writes two metadata records, an attachment and then
// the scans on two channels. Expected values come from the same functions that made the input,
// such as scanRanges, rawReply and scanTime, so a change there moves both sides together. Some
// tests vary the writer's options, while others call the writer directly to provoke refusals or
// alter a finished file.
const mcap::StringMap VERSION_ENTRIES{
    {"VEND", "Example Sensors Inc."}, {"PROD", "SIM-URG"}, {"SERI", "S0000001"}};
const mcap::StringMap PARAMETER_ENTRIES{{"DMIN", "23"}, {"DMAX", "30000"}, {"ARES", "1440"}};
// The fields of VERSION_ENTRIES in the form of a raw reply, with a semicolon and one more
// character after each value. It goes in as an attachment, so its line breaks must come back
// unchanged.
const std::string VERSION_REPLY =
    "VV\n00P\nVEND:Example Sensors Inc.;X\nPROD:SIM-URG;c\nSERI:S0000001;A\n\n";

// The reader gives times as decimal text. A count such as 1704067200123456789 is past 2^53, where
// a double no longer holds every integer.
std::string nsText(WallTimeNs time) {
    return std::to_string(time.time_since_epoch().count());
}

// Counts subfolders as entries too, but does not look inside them. distance() uses up the
// iterator, so entries is good for one count.
std::size_t filesIn(const std::string& folder) {
    auto entries = std::filesystem::directory_iterator(folder);
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// The test framework builds a new fixture object for each test, so each one has its own scratch
// folder and file names cannot clash between tests.
class McapWriterTest : public testing::Test {
  protected:
    std::string pathOf(const std::string& name) const { return folder.path() + "/" + name; }

    // A recording of `scans` scans with its metadata and attachment, the
    // durability policy driven by a clock that moves one scan interval per scan.
    void record(const std::string& path, int scans, const McapWriterOptions& options = {}) {
        auto writer = McapWriter::create(path, options);
        // A failing ASSERT macro returns from the function it stands in, so record() has to return
        // void. Callers wrap it in ASSERT_NO_FATAL_FAILURE, or they would go on to read a file
        // that was not finished.
        ASSERT_TRUE(writer.ok()) << writer.detail();
        McapWriter& w = **writer;
        ASSERT_TRUE(w.writeMetadata("sensor.version", VERSION_ENTRIES).ok());
        ASSERT_TRUE(w.writeMetadata("sensor.parameters", PARAMETER_ENTRIES).ok());
        const auto attachedNs =
            static_cast<std::uint64_t>(FIRST_SCAN_TIME.time_since_epoch().count());
        ASSERT_TRUE(
            w.writeAttachment({attachedNs, attachedNs, "VV", "text/plain", VERSION_REPLY}).ok());
        ScanChannels channels = addScanChannels(w);
        std::vector<std::uint8_t> cdr;
        // Starts at the clock's zero and is moved by hand, so the moments at which chunks are
        // flushed depend on the scan count and not on the machine's speed. After 30 scans it
        // stands at 750 ms.
        std::chrono::steady_clock::time_point now{};
        for (int i = 0; i < scans; ++i) {
            auto written = writeScan(w, channels, i, cdr);
            ASSERT_TRUE(written.ok()) << written.detail();
            now += SCAN_INTERVAL;
            ASSERT_TRUE(w.keepDurable(now).ok());
        }
        auto closed = w.close();
        ASSERT_TRUE(closed.ok()) << closed.detail();
    }

    ScratchFolder folder{"mcap-writer"};
};

TEST_F(McapWriterTest, WholeRecordingReadsBackWithBothOutsideReaders) {
    constexpr int SCANS = 30;
    std::string path = pathOf("whole.mcap");
    ASSERT_NO_FATAL_FAILURE(record(path, SCANS));

    // Truncation is not allowed here, so a recording without its end would be an error. The full
    // option brings the ranges and message bytes that the loops below compare.
    McapReading reading = readMcap({path}, {false, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    const json& file = reading.files[0];
    EXPECT_TRUE(file["complete"].get<bool>());
    EXPECT_EQ(file["profile"], "ros2");
    EXPECT_EQ(file["library"], MCAP_LIBRARY_NAME);

    ASSERT_EQ(file["schemas"].size(), 1u);
    EXPECT_EQ(file["schemas"][0]["name"], LASER_SCAN_SCHEMA_NAME);
    EXPECT_EQ(file["schemas"][0]["encoding"], "ros2msg");
    EXPECT_EQ(file["schemas"][0]["fields"],
              json({"header", "angle_min", "angle_max", "angle_increment", "time_increment",
                    "scan_time", "range_min", "range_max", "ranges", "intensities"}));
    ASSERT_EQ(file["channels"].size(), 2u);
    EXPECT_EQ(file["channels"][0]["topic"], RAW_SCAN_TOPIC);
    EXPECT_EQ(file["channels"][0]["messageEncoding"], RAW_SCAN_ENCODING);
    // Schema 0 means none, as addScanChannels passes for the raw channel. The LaserScan channel
    // refers to 1, the first schema added.
    EXPECT_EQ(file["channels"][0]["schemaId"], 0);
    // A braced list made up of name and value pairs becomes a JSON object, while the list of plain
    // strings above becomes an array.
    EXPECT_EQ(file["channels"][0]["metadata"], json({{"sensor", "C270"}}));
    EXPECT_EQ(file["channels"][1]["topic"], LASER_SCAN_TOPIC);
    EXPECT_EQ(file["channels"][1]["messageEncoding"], "cdr");
    EXPECT_EQ(file["channels"][1]["schemaId"], 1);
    // The keys are channel ids as text. The ids follow the order in addScanChannels, raw first,
    // and a scan puts one message on each channel.
    EXPECT_EQ(file["messageCounts"], json({{"1", SCANS}, {"2", SCANS}}));
    EXPECT_EQ(file["firstLogTime"], nsText(scanTime(0)));
    EXPECT_EQ(file["lastLogTime"], nsText(scanTime(SCANS - 1)));

    ASSERT_EQ(file["metadata"].size(), 2u);
    EXPECT_EQ(file["metadata"][0]["name"], "sensor.version");
    EXPECT_EQ(file["metadata"][0]["entries"], json(VERSION_ENTRIES));
    EXPECT_EQ(file["metadata"][1]["entries"], json(PARAMETER_ENTRIES));
    ASSERT_EQ(file["attachments"].size(), 1u);
    EXPECT_EQ(file["attachments"][0]["mediaType"], "text/plain");
    EXPECT_EQ(fromHex(file["attachments"][0]["data"]), VERSION_REPLY);

    // The raw channel: the bytes as written, arrival and estimated times.
    ASSERT_EQ(file["messages"].size(), static_cast<std::size_t>(SCANS));
    // The raw replies are listed under messages and the decoded LaserScans under scans, 30 of
    // each, so i is the scan number in both loops.
    for (int i = 0; i < SCANS; ++i) {
        const json& raw = file["messages"][i];
        EXPECT_EQ(fromHex(raw["data"]), rawReply(i));
        // The sequence runs per channel. The two channels are written in turn, so a shared counter
        // would show 0, 2, 4 here.
        EXPECT_EQ(raw["sequence"], i);
        EXPECT_EQ(raw["logTime"], nsText(scanTime(i)));
        EXPECT_EQ(raw["publishTime"], nsText(scanTime(i) - milliseconds(2)));
    }

    // The LaserScans, decoded by the outside CDR reader with the schema's text.
    ASSERT_EQ(file["scans"].size(), static_cast<std::size_t>(SCANS));
    for (int i = 0; i < SCANS; ++i) {
        SCOPED_TRACE("scan " + std::to_string(i));
        const json& scan = file["scans"][i];
        // For scan 0 the time less 2 ms is 1704067200.121456789 s, which splits into sec
        // 1704067200 and nanosec 121456789.
        std::int64_t stampNs = (scanTime(i) - milliseconds(2)).time_since_epoch().count();
        EXPECT_EQ(scan["stamp"]["sec"], stampNs / 1'000'000'000);
        EXPECT_EQ(scan["stamp"]["nanosec"], stampNs % 1'000'000'000);
        EXPECT_EQ(scan["frameId"], "laser");
        // Step 540 faces front and a turn has 1440 steps of pi / 720. Reading 0 thus lies 540
        // steps before the front, at -0.75 pi, and reading 1080 as many after it.
        EXPECT_FLOAT_EQ(scan["angleMin"].get<float>(), -0.75f * static_cast<float>(M_PI));
        EXPECT_FLOAT_EQ(scan["angleMax"].get<float>(), 0.75f * static_cast<float>(M_PI));
        EXPECT_FLOAT_EQ(scan["angleIncrement"].get<float>(), static_cast<float>(M_PI / 720));
        // The sensor passes 1440 steps in a 25 ms turn, so neighbouring readings are about 17.4
        // microseconds apart.
        EXPECT_FLOAT_EQ(scan["timeIncrement"].get<float>(), 0.025f / 1440);
        EXPECT_FLOAT_EQ(scan["scanTime"].get<float>(), 0.025f);
        EXPECT_FLOAT_EQ(scan["rangeMin"].get<float>(), 0.023f);
        EXPECT_FLOAT_EQ(scan["rangeMax"].get<float>(), 30.0f);
        EXPECT_EQ(scan["intensityCount"], 0);
        std::vector<long> sent = scanRanges(i);
        ASSERT_EQ(scan["ranges"].size(), sent.size());
        for (std::size_t k = 0; k < sent.size(); ++k) {
            // The other distances start at 500, so 1 marks the single error code of a scan. JSON
            // has no number for infinity, so it arrives as text.
            if (sent[k] == 1) {
                ASSERT_EQ(scan["ranges"][k], "Infinity") << "reading " << k << ": nothing in range";
            } else {
                // The comparison is exact: millimetres are scaled in double and then rounded to
                // float, and the encoder must round to the same value. The reading of 65533 is
                // expected as 65.533 m, not clipped to the 30 m maximum.
                ASSERT_EQ(scan["ranges"][k].get<float>(), static_cast<float>(sent[k] * 0.001))
                    << "reading " << k;
            }
        }
    }

    // Through the summary: every chunk indexed, the statistics right.
    const json& indexed = file["indexed"];
    EXPECT_EQ(indexed["messageCounts"], file["messageCounts"]);
    EXPECT_GT(indexed["chunkCount"].get<int>(), 2);
    EXPECT_EQ(indexed["statistics"]["chunkCount"], indexed["chunkCount"]);
    // The message total comes as text, "60" for 30 scans, and the metadata count as a number. JSON
    // values of different types do not compare equal, so the expected values must match in type
    // too.
    EXPECT_EQ(indexed["statistics"]["messageCount"], std::to_string(2 * SCANS));
    EXPECT_EQ(indexed["statistics"]["metadataCount"], 2);
    EXPECT_EQ(indexed["statistics"]["attachmentCount"], 1);
    EXPECT_EQ(indexed["statistics"]["messageStartTime"], nsText(scanTime(0)));
    EXPECT_EQ(indexed["statistics"]["messageEndTime"], nsText(scanTime(SCANS - 1)));
    EXPECT_EQ(indexed["metadata"], json({"sensor.version", "sensor.parameters"}));

    auto own = checkMcapFile(path);
    ASSERT_TRUE(own.ok()) << own.detail();
    EXPECT_TRUE(own->complete);
    EXPECT_EQ(own->messages, 2u * SCANS);
    EXPECT_EQ(own->wholeBytes, std::filesystem::file_size(path));
}

// Chunks stored each way read back the same, by the outside readers (with
// the decompressors the MCAP project's tools use) and by the reader here,
// and compression makes the file smaller.
TEST_F(McapWriterTest, CompressedChunksReadBackTheSame) {
    constexpr int SCANS = 120;
    std::map<std::string, json> messagesBy;
    std::map<std::string, std::uintmax_t> bytesBy;
    for (mcap::ChunkCompression compression :
         {mcap::ChunkCompression::None, mcap::ChunkCompression::Lz4,
          mcap::ChunkCompression::Zstd}) {
        // The option word (none, lz4 or zstd) serves as map key and file name. The name expected
        // inside the file comes from chunkCompressionName.
        const std::string name = mcap::chunkCompressionOption(compression);
        SCOPED_TRACE(name);
        const std::string path = pathOf(name + ".mcap");
        McapWriterOptions options;
        options.compression = compression;
        ASSERT_NO_FATAL_FAILURE(record(path, SCANS, options));
        McapReading reading = readMcap({path}, {false, true});
        ASSERT_TRUE(reading.ok) << reading.error;
        const json& file = reading.files[0];
        // A list of exactly one name shows that no chunk was stored in another way.
        EXPECT_EQ(file["indexed"]["chunkCompressions"],
                  json::array({mcap::chunkCompressionName(compression)}));
        EXPECT_EQ(file["indexed"]["messageCounts"], file["messageCounts"]);
        messagesBy[name] = file["messages"];
        bytesBy[name] = std::filesystem::file_size(path);
        auto own = checkMcapFile(path);
        ASSERT_TRUE(own.ok()) << own.detail();
        EXPECT_TRUE(own->complete);
        EXPECT_EQ(own->messages, 2u * SCANS);
    }
    // Whole messages can be compared, times included, because record() takes them from
    // FIRST_SCAN_TIME and not from the system clock.
    EXPECT_EQ(messagesBy["lz4"], messagesBy["none"]);
    EXPECT_EQ(messagesBy["zstd"], messagesBy["none"]);
    EXPECT_LT(bytesBy["lz4"], bytesBy["none"]);
    EXPECT_LT(bytesBy["zstd"], bytesBy["lz4"]);
}

// Summary indexes past their memory bound wait in a temporary file; the
// summary made from it is whole, and no file is left beside the recording.
TEST_F(McapWriterTest, IndexesPastTheirMemoryBoundStillReachTheSummary) {
    McapWriterOptions options;
    // With a bound of zero bytes, the first index entry already exceeds it.
    options.indexMemoryBytes = 0;
    options.flushInterval = milliseconds(0);  // a chunk per scan: many index entries
    std::string path = pathOf("spilled.mcap");
    ASSERT_NO_FATAL_FAILURE(record(path, 40, options));

    McapReading reading = readMcap({path});
    ASSERT_TRUE(reading.ok) << reading.error;
    const json& indexed = reading.files[0]["indexed"];
    // keepDurable runs after each scan and the interval is zero, so one chunk holds one raw reply
    // and one LaserScan: 40 scans, 40 chunks.
    EXPECT_EQ(indexed["chunkCount"], 40);
    EXPECT_EQ(indexed["messageCounts"], json({{"1", 40}, {"2", 40}}));
    EXPECT_EQ(indexed["metadata"], json({"sensor.version", "sensor.parameters"}));
    EXPECT_EQ(indexed["attachments"], json({"VV"}));
    // The one entry is the recording itself. The count is taken after record() has returned, when
    // the writer is closed and destroyed.
    EXPECT_EQ(filesIn(folder.path()), 1u);
}

// With no call to keepDurable, a chunk still closes before it would pass its
// size limit; a message larger than the limit gets a chunk of its own.
TEST_F(McapWriterTest, ChunkClosesAtItsSizeLimit) {
    McapWriterOptions options;
    // The ranges of a LaserScan alone take 1081 * 4 = 4324 bytes, over the 4096 allowed, while the
    // raw reply of scan 0 has 28.
    options.chunkBytesLimit = 4 * 1024;  // below one LaserScan, above one raw reply
    std::string path = pathOf("sized.mcap");
    {
        auto writer = McapWriter::create(path, options);
        ASSERT_TRUE(writer.ok()) << writer.detail();
        ScanChannels channels = addScanChannels(**writer);
        std::vector<std::uint8_t> cdr;
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(writeScan(**writer, channels, i, cdr).ok());
        }
        ASSERT_TRUE((*writer)->close().ok());
    }
    McapReading reading = readMcap({path});
    ASSERT_TRUE(reading.ok) << reading.error;
    // The oversized LaserScan closes the chunk that holds the raw reply before it and fills the
    // next one alone, so ten scans make 20 chunks.
    EXPECT_EQ(reading.files[0]["indexed"]["chunkCount"], 2 * 10);
}

TEST_F(McapWriterTest, RefusesToOverwriteUnlessToldTo) {
    std::string path = pathOf("there.mcap");
    std::ofstream(path) << "keep me";
    auto refused = McapWriter::create(path);
    EXPECT_EQ(refused.failure(), McapFailure::AlreadyExists);
    EXPECT_EQ(refused.detail(), path);
    // Still the 7 bytes of "keep me": the refusal comes before the file is truncated.
    EXPECT_EQ(std::filesystem::file_size(path), 7u);

    McapWriterOptions replacing;
    replacing.replaceExisting = true;
    ASSERT_NO_FATAL_FAILURE(record(path, 1, replacing));
    auto own = checkMcapFile(path);
    ASSERT_TRUE(own.ok()) << own.detail();
    EXPECT_TRUE(own->complete);
}

// A caller's mistake is refused without harm to the file; after close()
// nothing is taken.
TEST_F(McapWriterTest, MistakesAreRefusedAndTheFileStaysWhole) {
    std::string path = pathOf("mistakes.mcap");
    auto writer = McapWriter::create(path);
    ASSERT_TRUE(writer.ok()) << writer.detail();
    McapWriter& w = **writer;
    ScanChannels channels = addScanChannels(w);

    struct Case {
        const char* name;
        McapResult<Done> result;
        const char* detail;
    };
    // The calls run while the array is being filled, so both mistakes are made before the loop
    // looks at their results. Channel 0 matters because ScanChannels holds 0 for a channel that
    // could not be added.
    Case cases[] = {
        {"unknown channel", w.writeMessage(9, FIRST_SCAN_TIME, FIRST_SCAN_TIME, rawReply(0)),
         "no channel 9"},
        {"channel 0", w.writeMessage(0, FIRST_SCAN_TIME, FIRST_SCAN_TIME, rawReply(0)),
         "no channel 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.failure(), McapFailure::BadArgument) << c.name;
        EXPECT_EQ(c.result.detail(), c.detail) << c.name;
    }
    auto noSchema = w.addChannel("/other", "cdr", 7);
    EXPECT_EQ(noSchema.failure(), McapFailure::BadArgument);
    EXPECT_EQ(noSchema.detail(), "channel /other: no schema 7");

    std::vector<std::uint8_t> cdr;
    // A refused argument does not stick the way a write error does: the writer must still take
    // this scan and close normally.
    ASSERT_TRUE(writeScan(w, channels, 0, cdr).ok());
    ASSERT_TRUE(w.close().ok());
    EXPECT_EQ(w.writeMetadata("late", {}).failure(), McapFailure::Closed);
    // A second close() is itself a failure, so a caller that checks the result should close once.
    EXPECT_EQ(w.close().failure(), McapFailure::Closed);

    McapReading reading = readMcap({path});
    ASSERT_TRUE(reading.ok) << reading.error;
    EXPECT_EQ(reading.files[0]["messageCounts"], json({{"1", 1}, {"2", 1}}));
    // The refused channel /other must not show up in the count.
    EXPECT_EQ(reading.files[0]["indexed"]["statistics"]["channelCount"], 2);
}

// A file the writer did not finish, or damaged after it, is told apart from
// one cut short by both the outside readers and the writer's own check.
TEST_F(McapWriterTest, DamageIsFoundByBothChecks) {
    std::string path = pathOf("damaged.mcap");
    ASSERT_NO_FATAL_FAILURE(record(path, 10));
    auto whole = checkMcapFile(path);
    // Checked before the damage, so that a failure further down can be put down to the changed
    // byte.
    ASSERT_TRUE(whole.ok()) << whole.detail();

    // A byte in the middle of the first chunk's messages.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::uint64_t size = std::filesystem::file_size(path);
    file.seekg(static_cast<std::streamoff>(size / 4));
    char byte = 0;
    file.read(&byte, 1);
    // The read moved the position on by one, so it is set back to overwrite the same byte. A file
    // stream also needs a seek between reading and writing.
    file.seekp(static_cast<std::streamoff>(size / 4));
    // Flipping one bit is sure to change the byte, whereas a fixed value might equal the one
    // already there.
    byte = static_cast<char>(byte ^ 0x20);
    file.write(&byte, 1);
    file.close();

    auto own = checkMcapFile(path);
    EXPECT_EQ(own.failure(), McapFailure::Corrupt);
    EXPECT_NE(own.detail().find("a chunk whose CRC is wrong at offset"), std::string::npos)
        << own.detail();
    // Truncation is allowed on purpose: a wrong CRC must still be an error and not pass for a file
    // cut short.
    McapReading reading = readMcap({path}, {true, false});
    EXPECT_FALSE(reading.ok);
    EXPECT_NE(reading.error.find("CRC"), std::string::npos) << reading.error;

    std::ofstream(pathOf("other.mcap")) << "PK\x03\x04 not a recording";
    // A file that does not begin as MCAP gets a failure of its own, distinct from Corrupt.
    EXPECT_EQ(checkMcapFile(pathOf("other.mcap")).failure(), McapFailure::NotMcap);
}

}  // namespace
}  // namespace qrk::test
