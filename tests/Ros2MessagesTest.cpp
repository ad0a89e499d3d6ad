// SPDX-License-Identifier: Apache-2.0
// The recording's other ROS 2 messages in CDR byte for byte (the raw replies
// and the diagnostics), the raw replies read back, the schema texts' form and
// the channels' QoS text; the outside decoder and YAML parser read them in
// the recorder's tests.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "DiagnosticArrayMessage.h"
#include "LaserScanSchema.h"
#include "OfferedQos.h"
#include "RawReplyMessage.h"

namespace qrk::test {
namespace {

using std::chrono::nanoseconds;

// Compares encoded messages with byte arrays laid out by hand, so a change of field order, padding
// or byte order fails even if encoder and decoder change together. Raw replies go both ways:
// encodeRawReply fills the caller's buffer, and decodeRawReply returns the text or a Malformed
// result that says what did not fit. Diagnostics are only encoded here. The schema test splits
// each text into its message definitions and matches the types that fields use against those
// defined, and the QoS test compares YAML text. The tests share no state.
TEST(RawReplyMessage, BytesAreAFlatUInt8MultiArray) {
    std::vector<std::uint8_t> bytes{0xEE};  // replaced, not appended to
    encodeRawReply("a\n", bytes);
    const std::vector<std::uint8_t> expected{
        0x00, 0x01, 0x00, 0x00,  // XCDR1, little-endian
        0x00, 0x00, 0x00, 0x00,  // layout.dim: none
        0x00, 0x00, 0x00, 0x00,  // layout.data_offset 0
        0x02, 0x00, 0x00, 0x00,  // two bytes of data
        'a',  '\n',
    };
    EXPECT_EQ(bytes, expected);
}

// Every byte comes back as it went in: a NUL, bytes that are no UTF-8, none.
TEST(RawReplyMessage, ReadsBackEveryByte) {
    // The string with a NUL needs its explicit length, because construction from a bare pointer
    // would stop at the NUL. 70000 bytes are more than a 16-bit length could count.
    const std::string replies[] = {
        "",
        "MD0044072501000\n99b\nm2@0?\n0?X0CB00CO\n\n",
        std::string("a\0b", 3),
        "\xff\xfe\x80 \x0d",
        std::string(70000, 'x'),
    };
    for (const std::string& reply : replies) {
        std::vector<std::uint8_t> bytes;
        encodeRawReply(reply, bytes);
        CdrResult<std::string> decoded = decodeRawReply(bytes.data(), bytes.size());
        ASSERT_TRUE(decoded.ok()) << decoded.detail();
        EXPECT_EQ(*decoded, reply);
    }
}

// A layout with dimensions, as another writer may give it, is read past.
TEST(RawReplyMessage, ReadsPastALayoutsDimensions) {
    // The label's length of 6 counts its NUL. Two bytes of padding then bring the next number to a
    // multiple of 4, counted from the end of the four-byte header.
    const std::vector<std::uint8_t> bytes{
        0x00, 0x01, 0x00, 0x00,                                                 // header
        0x01, 0x00, 0x00, 0x00,                                                 // one dimension
        0x06, 0x00, 0x00, 0x00, 'b',  'y',  't',  'e',  's', 0x00, 0x00, 0x00,  // label, padded
        0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,                         // size 2, stride 2
        0x00, 0x00, 0x00, 0x00,                                                 // data_offset
        0x02, 0x00, 0x00, 0x00, 'o',  'k',                                      // data
    };
    CdrResult<std::string> decoded = decodeRawReply(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded.ok()) << decoded.detail();
    EXPECT_EQ(*decoded, "ok");
}

// Each row expects the failure Malformed and an exact detail. Where the detail names a byte, it
// counts from the start of the message, with the four header bytes included.
TEST(RawReplyMessage, RefusesWhatIsNoSuchMessage) {
    std::vector<std::uint8_t> good;
    // 19 bytes in all: four each for the header, the dimension count, data_offset and the data's
    // length, then the three characters from byte 16 on.
    encodeRawReply("abc", good);
    // Works on a copy of good, so each row has just its own damage. The generic parameter lets
    // every row pass its own lambda.
    auto changed = [&](auto change) {
        std::vector<std::uint8_t> bytes = good;
        change(bytes);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* detail;
    };
    // Dropping the last byte leaves 18 where the length still asks for three from byte 16. Cutting
    // to 9 bytes ends inside data_offset, which takes bytes 8 to 11. Setting byte 15, the highest
    // of the little-endian length, turns 3 into 0x80000003, which must be refused without overflow
    // in the bounds check. The last row's label claims two bytes, 'a' and 'b', so its final byte
    // is not the NUL that a CDR string ends with.
    const Case cases[] = {
        {"empty", {}, "header at byte 0: only 0 bytes"},
        {"big-endian", changed([](auto& b) { b[1] = 0x00; }),
         "header at byte 0: not little-endian plain CDR (00 01)"},
        {"cut in the data", changed([](auto& b) { b.pop_back(); }),
         "data at byte 16: the sequence runs past the message's 18 bytes"},
        {"cut before data_offset", changed([](auto& b) { b.resize(9); }),
         "layout.data_offset at byte 8: the number runs past the message's 9 bytes"},
        {"a byte too many", changed([](auto& b) { b.push_back(0); }),
         "end at byte 19: 1 bytes after the last field"},
        {"a count past the end", changed([](auto& b) { b[15] = 0x80; }),
         "data at byte 16: the sequence runs past the message's 19 bytes"},
        {"more dimensions than bytes", changed([](auto& b) { b[4] = 0xFF; }),
         "layout.dim: 255 dimensions in a message of 19 bytes"},
        {"a label without its NUL",
         {0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
          'a',  'b',  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         "layout.dim.label at byte 12: no NUL at the string's end"},
    };
    for (const Case& c : cases) {
        CdrResult<std::string> decoded = decodeRawReply(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(decoded.failure(), CdrFailure::Malformed) << c.name;
        EXPECT_EQ(decoded.detail(), c.detail) << c.name;
    }
}

TEST(DiagnosticArrayMessage, BytesAreLittleEndianCdrAlignedAfterTheHeader) {
    DiagnosticStatus status;
    status.level = DiagnosticLevel::Warn;
    status.name = "n";
    status.message = "m";
    status.hardwareId = "h";
    status.values = {{"k", "v"}};
    std::vector<std::uint8_t> bytes{0xEE};
    // The stamp is split into whole seconds and a rest: 1'500'000'000 ns are 1 s and 500'000'000
    // ns, 0x1DCD6500, stored lowest byte first.
    auto encoded = encodeDiagnosticArray(WallTimeNs{nanoseconds(1'500'000'000)}, {status}, bytes);
    ASSERT_TRUE(encoded.ok()) << encoded.detail();
    // An empty string still takes a length of 1 and its NUL, so frame_id fills five bytes and
    // three more align the status count. The one-byte level is padded the same way before the
    // name's length. The 0xEE put into the buffer beforehand must be gone.
    const std::vector<std::uint8_t> expected{
        0x00, 0x01, 0x00, 0x00,                          // XCDR1, little-endian
        0x01, 0x00, 0x00, 0x00,                          // stamp.sec 1
        0x00, 0x65, 0xCD, 0x1D,                          // stamp.nanosec 500000000
        0x01, 0x00, 0x00, 0x00, 0x00,                    // frame_id ""
        0x00, 0x00, 0x00,                                // to a multiple of 4
        0x01, 0x00, 0x00, 0x00,                          // one status
        0x01, 0x00, 0x00, 0x00,                          // level WARN, padded
        0x02, 0x00, 0x00, 0x00, 'n',  0x00, 0x00, 0x00,  // name
        0x02, 0x00, 0x00, 0x00, 'm',  0x00, 0x00, 0x00,  // message
        0x02, 0x00, 0x00, 0x00, 'h',  0x00, 0x00, 0x00,  // hardware_id
        0x01, 0x00, 0x00, 0x00,                          // one value
        0x02, 0x00, 0x00, 0x00, 'k',  0x00, 0x00, 0x00,  // key
        0x02, 0x00, 0x00, 0x00, 'v',  0x00,              // value, no padding after
    };
    EXPECT_EQ(bytes, expected);
}

TEST(DiagnosticArrayMessage, RefusesAStampTheHeaderCannotHold) {
    std::vector<std::uint8_t> bytes{0xEE};
    // One stamp just past each end: a nanosecond before the epoch, and 2^31 seconds, one more than
    // a signed 32-bit sec can hold.
    const WallTimeNs stamps[] = {WallTimeNs{nanoseconds(-1)},
                                 WallTimeNs{std::chrono::seconds(1LL << 31)}};
    for (WallTimeNs stamp : stamps) {
        auto encoded = encodeDiagnosticArray(stamp, {}, bytes);
        EXPECT_EQ(encoded.failure(), DiagnosticArrayFailure::StampOutOfRange);
        // The detail is the refused stamp in nanoseconds. For the second one that is
        // 2147483648000000000, which still fits a signed 64-bit count.
        EXPECT_EQ(encoded.detail(), std::to_string(stamp.time_since_epoch().count()));
        // A refused stamp leaves the caller's buffer as it was.
        EXPECT_EQ(bytes, std::vector<std::uint8_t>{0xEE});
    }
}

// Each schema text as ROS 2's recorder writes it: the top type's text, then
// every message type it uses, directly or not, once, each after an empty
// line, a line of 80 '=' and "MSG: package/Type" (without "/msg/"); no type
// named in a field is missing.
TEST(Ros2Schema, EveryTypeUsedFollowsOnceAfterItsSeparator) {
    struct Case {
        const char* name;
        const std::string& text;
        // The types besides the top one, whether its own fields use them or only those of a nested
        // type.
        std::set<std::string> dependencies;
    };
    const Case cases[] = {
        {LASER_SCAN_SCHEMA_NAME,
         laserScanSchemaText(),
         {"std_msgs/Header", "builtin_interfaces/Time"}},
        {RAW_REPLY_SCHEMA_NAME,
         rawReplySchemaText(),
         {"std_msgs/MultiArrayLayout", "std_msgs/MultiArrayDimension"}},
        {DIAGNOSTIC_ARRAY_SCHEMA_NAME,
         diagnosticArraySchemaText(),
         {"std_msgs/Header", "builtin_interfaces/Time", "diagnostic_msgs/DiagnosticStatus",
          "diagnostic_msgs/KeyValue"}},
    };
    // The first line feed ends the previous definition's last line and the second makes the empty
    // line.
    const std::string separator = "\n\n" + std::string(80, '=') + "\nMSG: ";
    // Matches a field line: a type, an optional [], a lower-case name and perhaps a comment. Blank
    // lines, pure comments and constants such as NAME=1 do not match and are passed over. The
    // first group is the type without its brackets.
    const std::regex fieldType(R"(^([A-Za-z][A-Za-z0-9_/]*)(\[\])? +[a-z][a-z0-9_]*( *#.*)?$)");
    // A built-in type absent from this set would be taken for a message type, qualified with the
    // package and reported as a mismatch, so a schema that starts using another one needs it added
    // here.
    const std::set<std::string> primitives = {"byte",   "uint8",   "int32",
                                              "uint32", "float32", "string"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> blocks;
        std::size_t start = 0;
        for (std::size_t next; (next = c.text.find(separator, start)) != std::string::npos;
             start = next + separator.size()) {
            // Keeps the line feed that ends the definition's last line. The next search starts
            // right after "MSG: ", so each later block begins with its type's name.
            blocks.push_back(c.text.substr(start, next + 1 - start));
        }
        // What follows the last separator, or the whole text if there was none.
        blocks.push_back(c.text.substr(start));
        std::set<std::string> named;  // "package/Type" of each MSG: line
        std::set<std::string> used;   // the field types, qualified
        const std::string topPackage = std::string(c.name).substr(0, std::string(c.name).find('/'));
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            std::string package = topPackage;
            std::istringstream lines(blocks[i]);
            std::string line;
            // The first block is the top type and has no name line; later blocks give their name
            // first, and its package applies to their fields.
            if (i > 0) {
                std::getline(lines, line);
                EXPECT_TRUE(named.insert(line).second) << line << " twice";
                package = line.substr(0, line.find('/'));
            }
            while (std::getline(lines, line)) {
                std::smatch field;
                if (std::regex_match(line, field, fieldType) && primitives.count(field[1]) == 0) {
                    const std::string type = field[1];
                    // A bare type name belongs to the package of the block it stands in:
                    // MultiArrayDimension inside std_msgs/MultiArrayLayout counts as
                    // std_msgs/MultiArrayDimension.
                    used.insert(type.find('/') == std::string::npos ? package + "/" + type : type);
                }
            }
        }
        // The two comparisons together rule out a used type that is not defined and a defined type
        // that no field uses.
        EXPECT_EQ(named, c.dependencies);
        EXPECT_EQ(used, c.dependencies);
        EXPECT_EQ(c.text.back(), '\n');
    }
}

TEST(OfferedQos, IsRosbag2sYamlWithIntegerPolicies) {
    // The text starts at the dash and ends without a line feed, and the comparison is exact, so
    // indentation and key order count.
    const std::string expected = R"(- history: 1
  depth: 10
  reliability: 1
  durability: 2
  deadline:
    sec: 0
    nsec: 0
  lifespan:
    sec: 0
    nsec: 0
  liveliness: 0
  liveliness_lease_duration:
    sec: 0
    nsec: 0
  avoid_ros_namespace_conventions: false)";
    EXPECT_EQ(offeredQosProfiles({}), expected);
    // Starts from the defaults and changes three policies. Best effort is written as 2 and
    // transient local as 1, where the default offer has 1 and 2.
    QosOffer sensorData;
    sensorData.keepLast = 5;
    sensorData.reliability = QosReliability::BestEffort;
    sensorData.durability = QosDurability::TransientLocal;
    const std::string text = offeredQosProfiles(sensorData);
    // The line feeds at both ends make the search match whole lines, and the three must follow one
    // another in this order.
    EXPECT_NE(text.find("\n  depth: 5\n  reliability: 2\n  durability: 1\n"), std::string::npos)
        << text;
}

}  // namespace
}  // namespace qrk::test
