// SPDX-License-Identifier: Apache-2.0
#include "ScipResponder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "CaseName.h"
#include "RoomScene.h"
#include "ScipCodec.h"

namespace sim = qrk::sim;
namespace scip = qrk::scip;
using namespace std::chrono_literals;

namespace {

using qrk::test::operator<<;

// The example scan: taken at 16 000 000 ms, which with the A240's 100 ms
// period is the start of scan 160 000.
constexpr long EXAMPLE_SCAN = 160000;
// The moment that scan is complete: it starts at 16 000 000 ms and takes 100 ms. GD and GS serve
// the latest finished scan, so a request at this time gets this one.
constexpr sim::SinceStart EXAMPLE_SCAN_END = 16000100ms;
constexpr sim::SinceStart START{0};

// Steps 384..386 read 1000 + n, 1234 + n and the error code 19 in the n-th
// scan after the example's; every other step has no echo.
class FixedScene : public sim::Scene {
  public:
    // The last step is counted from 0 and sets how many ranges a scan has. It must be at least
    // 386, since rangesMm writes to that step.
    explicit FixedScene(int lastMeasurementStep) : lastMeasurementStep_(lastMeasurementStep) {}
    std::vector<long> rangesMm(long scanIndex) const override {
        // One entry for each step from 0 to the last, hence the + 1. The untouched entries show up
        // in replies as "001", the value 1.
        std::vector<long> ranges(static_cast<std::size_t>(lastMeasurementStep_) + 1,
                                 sim::NO_ECHO_CODE);
        // Negative for scans before the example's, such as those served at 0 ms.
        long n = scanIndex - EXAMPLE_SCAN;
        // Adding the scan's distance makes neighbouring scans differ, so a reply built from the
        // wrong scan is noticed: 1000 is sent as "0?X", 1001 as "0?Y".
        ranges[384] = 1000 + n;
        ranges[385] = 1234 + n;
        // Below the A240's DMIN of 20, so it is a code and not a distance. A cluster over steps
        // 384 to 386 must skip it and answer 1000, though 19 is the smallest number of the three.
        ranges[386] = 19;
        return ranges;
    }

  private:
    int lastMeasurementStep_;
};

struct Exchange {
    const char* name;
    const char* model;
    std::vector<std::string> before;  // commands sent first, replies ignored
    const char* command;
    // Time of the tested command alone; the commands in `before` are sent at START.
    sim::SinceStart now;
    const char* reply;
};

// Exact reply bytes, worked out by hand for the scene above.
const Exchange EXCHANGES[] = {
    {"PP",
     "A240",
     {},
     "PP",
     0ms,
     "PP\n00P\nMODL:SIM-URG;Z\nDMIN:20;4\nDMAX:5600;_\nARES:1024;\\\nAMIN:44;7\nAMAX:725;o\n"
     "AFRT:384;6\nSCAN:600;e\n\n"},
    {"PP C270",
     "C270",
     {},
     "PP",
     0ms,
     "PP\n00P\nMODL:SIM-URG-30;j\nDMIN:23;7\nDMAX:30000;G\nARES:1440;^\nAMIN:0;?\nAMAX:1080;Z\n"
     "AFRT:540;0\nSCAN:2400;U\n\n"},
    {"VV",
     "A240",
     {},
     "VV",
     0ms,
     "VV\n00P\nVEND:Example Sensors Inc.;X\nPROD:SIM-URG;c\nFIRM:1.0.0(01/Jan./2024);d\n"
     "PROT:SCIP 2.0;N\nSERI:S0000001;A\n\n"},
    {"II shows the clock in hex",
     "A240",
     {},
     "II",
     std::chrono::milliseconds(0x081615),
     "II\n00P\nMODL:SIM-URG;Z\nLASR:OFF;7\nSCSP:Initial(600[rpm]);[\nMESM:IDLE;:\n"
     "SBPS:19200[bps];[\nTIME:081615;N\nSTAT:Sensor works well.;8\n\n"},
    {"BM", "A240", {}, "BM", 0ms, "BM\n00P\n\n"},
    {"BM when on", "A240", {"BM"}, "BM", 0ms, "BM\n02R\n\n"},
    {"QT", "A240", {"BM"}, "QT", 0ms, "QT\n00P\n\n"},
    {"RS", "A240", {}, "RS", 0ms, "RS\n00P\n\n"},
    {"GD laser off", "A240", {}, "GD0384038601", EXAMPLE_SCAN_END, "GD0384038601\n10Q\n\n"},
    {"GD laser off after QT",
     "A240",
     {"BM", "QT"},
     "GD0384038601",
     EXAMPLE_SCAN_END,
     "GD0384038601\n10Q\n\n"},
    {"GD",
     "A240",
     {"BM"},
     "GD0384038601",
     EXAMPLE_SCAN_END + 50ms,
     "GD0384038601\n00P\nm2@0?\n0?X0CB00CO\n\n"},
    {"GS",
     "A240",
     {"BM"},
     "GS0384038601",
     EXAMPLE_SCAN_END,
     "GS0384038601\n00P\nm2@0?\n?XCB0C?\n\n"},
    {"GD tag echoed",
     "A240",
     {"BM"},
     "GD0384038601;a.b_c+d@e f",
     EXAMPLE_SCAN_END,
     "GD0384038601;a.b_c+d@e f\n00P\nm2@0?\n0?X0CB00CO\n\n"},
    {"GD single step",
     "A240",
     {"BM"},
     "GD0385038500",
     EXAMPLE_SCAN_END,
     "GD0385038500\n00P\nm2@0?\n0CBe\n\n"},
    {"GD cluster keeps the nearest valid reading",
     "A240",
     {"BM"},
     "GD0384038603",
     EXAMPLE_SCAN_END,
     "GD0384038603\n00P\nm2@0?\n0?X7\n\n"},
    {"GD up to the last step",
     "A240",
     {"BM"},
     "GD0768076801",
     0ms,
     "GD0768076801\n00P\n00000\n001A\n\n"},
    {"GD end beyond the last step", "A240", {"BM"}, "GD0384076901", 0ms, "GD0384076901\n04T\n\n"},
    {"GD end before start", "A240", {"BM"}, "GD0386038401", 0ms, "GD0386038401\n05U\n\n"},
    {"GD start not numeric", "A240", {"BM"}, "GDx384038601", 0ms, "GDx384038601\n01Q\n\n"},
    {"GD end not numeric", "A240", {"BM"}, "GD0384038x01", 0ms, "GD0384038x01\n02R\n\n"},
    {"GD cluster not numeric", "A240", {"BM"}, "GD03840386 1", 0ms, "GD03840386 1\n03S\n\n"},
    {"GD too short", "A240", {"BM"}, "GD038403860", 0ms, "GD038403860\n0Cc\n\n"},
    {"MD interval not numeric", "A240", {}, "MD0384038601x00", 0ms, "MD0384038601x00\n06V\n\n"},
    {"MD scan count not numeric", "A240", {}, "MD03840386010-1", 0ms, "MD03840386010-1\n07W\n\n"},
    {"MD too long", "A240", {}, "MD03840386010000", 0ms, "MD03840386010000\n0Cc\n\n"},
    {"MD end beyond the last step C270",
     "C270",
     {},
     "MD0000108101000",
     0ms,
     "MD0000108101000\n04T\n\n"},
    {"unknown command", "A240", {}, "XX", 0ms, "XX\n0Ee\n\n"},
    {"one byte", "A240", {}, "V", 0ms, "V\n0Ee\n\n"},
    {"parameters where none belong", "A240", {}, "PP0", 0ms, "PP0\n0Cc\n\n"},
    {"SCIP2.0 in 2.0", "A240", {}, "SCIP2.0", 0ms, "SCIP2.0\n0Ee\n\n"},
    {"tag of 16 bytes", "A240", {}, "QT;0123456789abcdef", 0ms, "QT;0123456789abcdef\n00P\n\n"},
    {"tag of 17 bytes", "A240", {}, "QT;0123456789abcdefg", 0ms, "QT;0123456789abcdefg\n0Gg\n\n"},
    {"tag with a forbidden byte", "A240", {}, "QT;a-b", 0ms, "QT;a-b\n0Hh\n\n"},
    {"TM0", "A240", {}, "TM0", 0ms, "TM0\n00P\n\n"},
    {"TM1", "A240", {"TM0"}, "TM1", 123456ms, "TM1\n00P\n0N90W\n\n"},
    {"TM1 counts from RS", "A240", {"RS", "TM0"}, "TM1", 0ms, "TM1\n00P\n00000\n\n"},
    {"TM2", "A240", {"TM0"}, "TM2", 0ms, "TM2\n00P\n\n"},
    {"TM0 twice", "A240", {"TM0"}, "TM0", 0ms, "TM0\n02R\n\n"},
    {"TM2 not adjusting", "A240", {}, "TM2", 0ms, "TM2\n03S\n\n"},
    {"TM1 not adjusting", "A240", {}, "TM1", 0ms, "TM1\n04T\n\n"},
    {"TM bad control", "A240", {}, "TM3", 0ms, "TM3\n01Q\n\n"},
    {"refused while adjusting", "A240", {"TM0"}, "PP", 0ms, "PP\n0Bb\n\n"},
    {"RS ends adjusting", "A240", {"TM0", "RS"}, "BM", 0ms, "BM\n00P\n\n"},
    {"SS", "A240", {}, "SS115200", 0ms, "SS115200\n00P\n\n"},
    {"SS already", "A240", {}, "SS019200", 0ms, "SS019200\n03S\n\n"},
    {"SS not a rate", "A240", {}, "SS000300", 0ms, "SS000300\n02R\n\n"},
    {"SS not digits", "A240", {}, "SS1152x0", 0ms, "SS1152x0\n01Q\n\n"},
    {"SS 38400 A240", "A240", {}, "SS038400", 0ms, "SS038400\n02R\n\n"},
    {"SS 38400 C270", "C270", {}, "SS038400", 0ms, "SS038400\n00P\n\n"},
    {"CR", "A240", {}, "CR05", 0ms, "CR05\n00P\n\n"},
    {"CR already", "A240", {}, "CR00", 0ms, "CR00\n03S\n\n"},
    {"CR out of range", "A240", {}, "CR11", 0ms, "CR11\n02R\n\n"},
    {"CR C270", "C270", {}, "CR05", 0ms, "CR05\n04T\n\n"},
    {"HS", "A240", {}, "HS1", 0ms, "HS1\n00P\n\n"},
    {"HS already", "A240", {}, "HS0", 0ms, "HS0\n02R\n\n"},
    {"HS bad", "A240", {}, "HS2", 0ms, "HS2\n01Q\n\n"},
    {"DB not supported", "A240", {}, "DB02", 0ms, "DB02\n04T\n\n"},
    {"DB bad", "A240", {}, "DB99", 0ms, "DB99\n01Q\n\n"},
};

// The lookup result is dereferenced unchecked, so the name has to be one that sensorModelNamed
// knows.
sim::SensorModel model(const char* className) {
    return *sim::sensorModelNamed(className);
}

// A test name out of a case's description: "GD end not numeric" -> GD_end_not_numeric.
std::string testName(const char* description) {
    std::string name(description);
    for (char& c : name) {
        // GoogleTest does not accept spaces or punctuation in a parameter name. The cast is needed
        // because isalnum is undefined for negative char values. Two descriptions that differ just
        // in punctuation would end up with the same name, which GoogleTest refuses.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

class ScipResponderExchange : public ::testing::TestWithParam<Exchange> {};

}  // namespace

// Each case gets a responder of its own, so laser, clock adjustment and bit rate start fresh and
// `before` is the whole history. The full reply is compared, including echo, sums and the closing
// empty line.
TEST_P(ScipResponderExchange, RepliesByteExactly) {
    const Exchange& exchange = GetParam();
    sim::SensorModel sensor = model(exchange.model);
    FixedScene scene(sensor.lastMeasurementStep);
    // The default setup speaks SCIP 2.0 from the start and runs at 19200.
    sim::ScipResponder responder(sensor, scene, sim::UnitSetup{});
    for (const std::string& command : exchange.before) {
        responder.respond(command, START);
    }
    sim::Response response = responder.respond(exchange.command, exchange.now);
    EXPECT_EQ(response.bytes, exchange.reply);
    // A scan is expected just for GD and GS that succeed. BM also answers "00" but carries none,
    // and a GD with the laser off answers "10".
    EXPECT_EQ(response.carriesScan,
              response.bytes.find("\n00P\n") != std::string::npos && exchange.command[0] == 'G');
}

INSTANTIATE_TEST_SUITE_P(Commands, ScipResponderExchange, ::testing::ValuesIn(EXCHANGES),
                         [](const auto& param) { return testName(param.param.name); });

// The members build on one another in the order they are declared: the scene needs the sensor, the
// responder needs both. Moving responder_ up would have it constructed from members that do not
// exist yet.
class ScipResponderStream : public ::testing::Test {
  protected:
    sim::SensorModel sensor_ = model("A240");
    FixedScene scene_{sensor_.lastMeasurementStep};
    sim::ScipResponder responder_{sensor_, scene_, sim::UnitSetup{}};
    // 100 for the A240; turns time stamps into scan indexes and back.
    const long periodMs_ =
        std::chrono::duration_cast<std::chrono::milliseconds>(sensor_.scanPeriod()).count();
};

// The last two digits of the echo tell how many scans are still to come. A run of 2 is announced
// as 02, its scans carry 01 and 00, and the next call yields nothing.
TEST_F(ScipResponderStream, FiniteRunCountsDownAndSwitchesTheLaserOff) {
    EXPECT_EQ(responder_.respond("MD0384038601002", START).bytes, "MD0384038601002\n00P\n\n");
    // MD switches the laser on by itself, without a BM first.
    EXPECT_TRUE(responder_.laserOn());
    EXPECT_EQ(responder_.scanReply(EXAMPLE_SCAN), "MD0384038601001\n99b\nm2@0?\n0?X0CB00CO\n\n");
    // One scan later the stamp is 16 000 100, "m2AT", and the two distances have grown by 1, while
    // the error code stays "00C".
    EXPECT_EQ(responder_.scanReply(EXAMPLE_SCAN + 1),
              "MD0384038601000\n99b\nm2ATd\n0?Y0CC00CQ\n\n");
    EXPECT_EQ(responder_.scanReply(EXAMPLE_SCAN + 2), std::nullopt);
    EXPECT_FALSE(responder_.laserOn());
    // The end of the run has left the laser off, so GD is refused with status 10 as if BM had
    // never been sent.
    EXPECT_EQ(responder_.respond("GD0384038601", START).bytes, "GD0384038601\n10Q\n\n");
}

TEST_F(ScipResponderStream, UnlimitedRunKeepsZeroUntilQt) {
    responder_.respond("MS0384038601000;t1", START);
    for (long scan = EXAMPLE_SCAN; scan < EXAMPLE_SCAN + 3; ++scan) {
        std::optional<std::string> reply = responder_.scanReply(scan);
        ASSERT_TRUE(reply);
        // The echo with its tag is 18 characters and a line feed, and "99b" with its line feed
        // adds 4. The tag is repeated on each scan, and the count stays 00 instead of falling.
        EXPECT_EQ(reply->substr(0, 23), "MS0384038601000;t1\n99b\n");
    }
    // The scan is rendered from the index passed in, so an earlier index may be asked for again.
    // MS sends two characters a value.
    EXPECT_EQ(responder_.scanReply(EXAMPLE_SCAN), "MS0384038601000;t1\n99b\nm2@0?\n?XCB0C?\n\n");
    responder_.respond("QT", START);
    // QT ends the stream, and from then on there is no reply for any scan the caller offers.
    EXPECT_EQ(responder_.scanReply(EXAMPLE_SCAN + 4), std::nullopt);
}

TEST_F(ScipResponderStream, IntervalSkipsScansBetweenThoseSent) {
    responder_.respond("MD0384038601203", START);  // every third scan, three of them
    std::vector<long> sentScans;
    for (long scan = EXAMPLE_SCAN; scan < EXAMPLE_SCAN + 12; ++scan) {
        // The caller offers each scan in turn, and an empty result means that this one is not
        // sent.
        if (std::optional<std::string> reply = responder_.scanReply(scan)) {
            std::optional<long> timeMs =
                scip::decodeValue(std::string_view(*reply).substr(reply->find("99b\n") + 4, 4));
            // Works the scan index back out of the stamp, the four characters after the status
            // line. A stamp of 16 000 300 gives 160 003, less 160 000 is 3. This holds as long as
            // the stamp has not wrapped.
            sentScans.push_back(*timeMs / periodMs_ - EXAMPLE_SCAN);
        }
    }
    // Scan 9 would be next in step, but the count of three is used up by then.
    EXPECT_EQ(sentScans, (std::vector<long>{0, 3, 6}));
}

// A scan made ahead of its turn's end is the one its turn would have made,
// and one made for a request since replaced is made again.
TEST_F(ScipResponderStream, AScanPreparedAheadIsTheSameScan) {
    responder_.respond("MD0384038601000", START);
    responder_.prepareScan(EXAMPLE_SCAN);
    EXPECT_EQ(responder_.scanReply(EXAMPLE_SCAN), "MD0384038601000\n99b\nm2@0?\n0?X0CB00CO\n\n");
    // Prepared for three steps in three characters each, then overtaken by a request for step 385
    // in two. The reply has to follow the new request: 1235 is 19 * 64 + 19, "CC" with the sum
    // '6'. Keeping the prepared scan would send the old steps under the new echo.
    responder_.prepareScan(EXAMPLE_SCAN + 1);
    responder_.respond("MS0385038501000", START);
    EXPECT_EQ(responder_.scanReply(EXAMPLE_SCAN + 1), "MS0385038501000\n99b\nm2ATd\nCC6\n\n");
}

// The second command takes over at once, and the count is its own: one scan, sent with 00 left.
// The unlimited stream before it does not resume afterwards.
TEST_F(ScipResponderStream, NewCommandReplacesTheStream) {
    responder_.respond("MD0384038601000", START);
    responder_.respond("MS0385038501001", START);
    EXPECT_EQ(responder_.scanReply(EXAMPLE_SCAN), "MS0385038501000\n99b\nm2@0?\nCB5\n\n");
    EXPECT_EQ(responder_.scanReply(EXAMPLE_SCAN + 1), std::nullopt);
}

TEST_F(ScipResponderStream, TimeStampWrapsAt24Bits) {
    responder_.respond("MD0384038401001", START);
    // Rounded up to the first scan that starts at or after the wrap. With 100 ms a scan, (16777216
    // + 99) / 100 is 167773; that scan starts at 16 777 300 ms and is stamped 84.
    long firstScanPastWrap = (scip::TIMESTAMP_MODULO_MS + periodMs_ - 1) / periodMs_;
    std::optional<std::string> reply = responder_.scanReply(firstScanPastWrap);
    ASSERT_TRUE(reply);
    std::optional<scip::ScanData> scan = scip::decodeScanBody(scip::parseReply(*reply)->body, 3);
    EXPECT_EQ(scan->timestampMs, firstScanPastWrap * periodMs_ - scip::TIMESTAMP_MODULO_MS);
}

// A unit set up this way starts in SCIP 1.1 and answers commands with a bare "E", without a sum,
// until SCIP2.0 arrives. That command is itself still answered in the old form, with "0".
// Afterwards replies carry sums, and a second SCIP2.0 is an unknown command, status 0E.
TEST(ScipResponder, SwitchesFromScip1Once) {
    sim::SensorModel sensor = model("A240");
    FixedScene scene(sensor.lastMeasurementStep);
    sim::ScipResponder responder(sensor, scene, sim::UnitSetup{true});
    std::string refused = responder.respond("PP", START).bytes;
    EXPECT_EQ(refused, "PP\nE\n\n");
    // The refusal must still parse, so that a client sees a status to act on and not a broken
    // reply.
    scip::ParsedReply parsed = scip::parseReply(refused, scip::BodyKind::Fields);
    ASSERT_TRUE(parsed.ok());
    EXPECT_FALSE(scip::isOk(parsed->status));
    EXPECT_EQ(responder.respond("QT", START).bytes, "QT\nE\n\n");
    EXPECT_EQ(responder.respond("SCIP2.0", START).bytes, "SCIP2.0\n0\n\n");
    EXPECT_EQ(responder.respond("BM", START).bytes, "BM\n00P\n\n");
    EXPECT_EQ(responder.respond("SCIP2.0", START).bytes, "SCIP2.0\n0Ee\n\n");
}

namespace {

// SS on each kind of unit: the status, and the rate II shows afterwards.
struct BitRateCase {
    const char* name;
    const char* model;
    sim::UnitSetup setup;
    const char* command;
    const char* status;
    // The rate in force after the command: the requested one on status 00, otherwise the rate the
    // unit had before.
    long rateAfterBps;
};

const sim::UnitSetup AT_19200{};
const sim::UnitSetup AT_115200{false, 115200, false};
// The last flag makes the unit turn down SS with status 04. Its start rate is not the default one,
// so the test also shows that a refusal leaves the rate alone.
const sim::UnitSetup REFUSES_SS{false, 38400, true};

// The refusing unit fixes the order of the checks. Text that is not digits gives 01 even there;
// after that comes the refusal with 04, ahead of 02 for a rate not in the list and 03 for the rate
// already set.
const BitRateCase BIT_RATE_CASES[] = {
    {"A240 to 57600", "A240", AT_19200, "SS057600", "00", 57600},
    {"A240 to 115200", "A240", AT_19200, "SS115200", "00", 115200},
    {"A240 to 250000", "A240", AT_19200, "SS250000", "00", 250000},
    {"A240 to 500000", "A240", AT_19200, "SS500000", "00", 500000},
    {"A240 to 750000", "A240", AT_19200, "SS750000", "00", 750000},
    {"A240 to 38400, which it lacks", "A240", AT_19200, "SS038400", "02", 19200},
    {"A240 to a rate not in the list", "A240", AT_19200, "SS009600", "02", 19200},
    {"A240 already at 19200", "A240", AT_19200, "SS019200", "03", 19200},
    {"A240 at 115200 back to 19200", "A240", AT_115200, "SS019200", "00", 19200},
    {"A240 already at 115200", "A240", AT_115200, "SS115200", "03", 115200},
    {"C270 to 38400", "C270", AT_19200, "SS038400", "00", 38400},
    {"rate not digits", "C270", AT_19200, "SS1152x0", "01", 19200},
    {"refusing unit", "C270", REFUSES_SS, "SS115200", "04", 38400},
    {"refusing unit at its own rate", "C270", REFUSES_SS, "SS038400", "04", 38400},
    {"refusing unit, rate not in the list", "C270", REFUSES_SS, "SS009600", "04", 38400},
    {"refusing unit, rate not digits", "C270", REFUSES_SS, "SSabcdef", "01", 38400},
};

class ScipResponderBitRate : public ::testing::TestWithParam<BitRateCase> {};

}  // namespace

TEST_P(ScipResponderBitRate, AnswersSsAndKeepsTheRateIiShows) {
    const BitRateCase& c = GetParam();
    sim::SensorModel sensor = model(c.model);
    FixedScene scene(sensor.lastMeasurementStep);
    sim::ScipResponder responder(sensor, scene, c.setup);
    // The echo, then the status with its sum, then the empty line; status "03" becomes "03S".
    std::string expected = std::string(c.command) + "\n" + scip::withChecksum(c.status) + "\n\n";
    EXPECT_EQ(responder.respond(c.command, START).bytes, expected);
    EXPECT_EQ(responder.bitRateBps(), c.rateAfterBps);
    std::string status = responder.respond("II", START).bytes;
    // The line feed before SBPS and the "[bps];" after the number tie the match to the whole
    // field, so a longer number that merely begins with the same digits does not pass.
    EXPECT_NE(status.find("\nSBPS:" + std::to_string(c.rateAfterBps) + "[bps];"), std::string::npos)
        << status;
    // RS restores the default rate, whatever the unit started at.
    responder.respond("RS", START);
    EXPECT_EQ(responder.bitRateBps(), scip::POWER_UP_BIT_RATE_BPS);
}

INSTANTIATE_TEST_SUITE_P(Units, ScipResponderBitRate, ::testing::ValuesIn(BIT_RATE_CASES),
                         [](const auto& param) { return testName(param.param.name); });

namespace {

// The parameter is the model's class name, which also serves as the test's name.
class ScipResponderWholeScan : public ::testing::TestWithParam<const char*> {};

}  // namespace

// Whole scans of the room scene, as a client decodes them.
TEST_P(ScipResponderWholeScan, DecodesToTheScene) {
    sim::SensorModel sensor = model(GetParam());
    sim::RoomScene scene(sensor);
    sim::ScipResponder responder(sensor, scene, sim::UnitSetup{});
    // GD needs the laser on; without BM the reply would be status 10 and no scan.
    responder.respond("BM", START);
    char command[16];
    // Asks for the full range from step 0, with cluster 00 so that no steps are merged. For the
    // A240 this is "GD0000076800": twelve characters and the terminator, within the buffer's 16.
    std::snprintf(command, sizeof command, "GD0000%04d00", sensor.lastMeasurementStep);
    // Early in scan 10: scan 9 is the latest finished.
    const auto inScan10 = std::chrono::duration_cast<sim::SinceStart>(10 * sensor.scanPeriod());
    sim::Response response = responder.respond(command, inScan10);
    scip::ParsedReply parsed = scip::parseReply(response.bytes);
    ASSERT_TRUE(parsed.ok()) << scip::describe(parsed.failure());
    std::optional<scip::ScanData> scan = scip::decodeScanBody(parsed->body, 3);
    ASSERT_TRUE(scan);
    // Compares the number of values as well as their contents, so a step lost where a value
    // straddles two lines would show. The scene has to give the same ranges each time it is asked
    // for the same scan.
    EXPECT_EQ(scan->values, scene.rangesMm(9));
    // The stamp is the start of the scan, not its end or the time of the request: 900 ms for the
    // A240, asked at 1000 ms.
    EXPECT_EQ(std::chrono::milliseconds(scan->timestampMs), 9 * sensor.scanPeriod());
}

INSTANTIATE_TEST_SUITE_P(Models, ScipResponderWholeScan, ::testing::Values("A240", "C270"),
                         [](const auto& param) { return std::string(param.param); });
