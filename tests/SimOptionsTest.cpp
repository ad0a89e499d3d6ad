// SPDX-License-Identifier: Apache-2.0
#include "SimOptions.h"
#include "SimUsage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "CaseName.h"

namespace sim = qrk::sim;

// Mixes the two spellings, "--name value" and "--name=value", and repeats --fault to show that
// faults add up instead of replacing one another. --tcp can't join in, because it is refused
// together with --link and --bit-rate; it has its own tests below.
TEST(SimOptions, ParsesEveryOption) {
    sim::ParsedOptions parsed = sim::parseOptions({"--model",
                                                   "C270",
                                                   "--replay=scan.txt",
                                                   "--link",
                                                   "/tmp/ttySIM",
                                                   "--log",
                                                   "log.txt",
                                                   "--seed",
                                                   "18446744073709551615",
                                                   "--fault",
                                                   "bad-sum=0.25",
                                                   "--fault=garbage=1",
                                                   "--fault",
                                                   "cut-short=0",
                                                   "--fault",
                                                   "silent-after=3",
                                                   "--fault",
                                                   "unplug-after=0",
                                                   "--fault",
                                                   "drop-every=7",
                                                   "--fault",
                                                   "scip1",
                                                   "--fault",
                                                   "stream-on-open",
                                                   "--fault",
                                                   "no-ss",
                                                   "--bit-rate",
                                                   "38400",
                                                   "--clock-offset",
                                                   "16777215",
                                                   "--clock-drift=-99999.5",
                                                   "--send-jitter",
                                                   "0.25",
                                                   "--truth-log",
                                                   "truth.txt",
                                                   "--speed",
                                                   "0.5",
                                                   "--start=2.5",
                                                   "--loop",
                                                   "--exec",
                                                   "viewer",
                                                   "--model",
                                                   "x"});
    // An assertion that stops the test, since the next line dereferences the result. The detail is
    // printed to show which option was refused.
    ASSERT_TRUE(parsed.ok()) << parsed.detail();
    const sim::SimOptions& options = *parsed;
    // Still C270, although "--model x" comes later on the line: that one stands after --exec and
    // must not reach the parser's own options.
    EXPECT_EQ(options.modelClass, "C270");
    EXPECT_EQ(options.replayPath, "scan.txt");
    EXPECT_EQ(options.linkPath, "/tmp/ttySIM");
    EXPECT_EQ(options.logPath, "log.txt");
    // 2^64 - 1, the largest seed. Going through a signed integer or a double would not keep it
    // exactly.
    EXPECT_EQ(options.seed, 18446744073709551615ULL);
    // Exact comparison works because 0.25 has an exact binary form, as do the other fractions in
    // this test.
    EXPECT_EQ(options.faults.badSumRate, 0.25);
    EXPECT_EQ(options.faults.garbageRate, 1.0);
    EXPECT_EQ(options.faults.cutShortRate, 0.0);
    EXPECT_EQ(options.faults.silentAfterScans, 3);
    // Zero is a valid count here, while drop-every starts at 1, as the refusals below show.
    EXPECT_EQ(options.faults.unplugAfterScans, 0);
    EXPECT_EQ(options.faults.dropEveryScans, 7);
    EXPECT_TRUE(options.faults.bootsInScip1);
    EXPECT_TRUE(options.faults.streamOnOpen);
    EXPECT_TRUE(options.faults.refusesBitRate);
    // The rate is checked against the model: the C270 chosen above has 38400, and the default A240
    // would be refused.
    EXPECT_EQ(options.bitRateBps, 38400);
    // 2^24 - 1, the last value a 24-bit millisecond clock can read.
    EXPECT_EQ(options.clockOffset, std::chrono::milliseconds(16777215));
    EXPECT_EQ(options.clockDriftPpm, -99999.5);
    // Given in milliseconds and held in microseconds: 0.25 ms is 250 us.
    EXPECT_EQ(options.sendJitter, std::chrono::microseconds(250));
    EXPECT_EQ(options.truthLogPath, "truth.txt");
    EXPECT_EQ(options.playback.speed, 0.5);
    // Given in seconds and held in milliseconds, so 2.5 becomes 2500.
    EXPECT_EQ(options.playback.start, std::chrono::milliseconds(2500));
    EXPECT_TRUE(options.playback.loop);
    // Everything after --exec belongs to the command, options included.
    EXPECT_EQ(options.execCommand, (std::vector<std::string>{"viewer", "--model", "x"}));
    EXPECT_FALSE(options.showHelp);
}

TEST(SimOptions, DefaultsAreTheA240RoomSceneAndSeedOne) {
    sim::ParsedOptions parsed = sim::parseOptions({});
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->modelClass, "A240");
    EXPECT_EQ(parsed->replayPath, "");
    EXPECT_EQ(parsed->seed, 1u);
    // Unset, which differs from a count of 0: a fault that was not asked for has no number of
    // scans at all.
    EXPECT_FALSE(parsed->faults.silentAfterScans);
    EXPECT_TRUE(parsed->execCommand.empty());
    EXPECT_FALSE(parsed->tcp);
    // No rate is filled in when none is asked for, so later code can tell "not given" from a
    // chosen rate.
    EXPECT_FALSE(parsed->bitRateBps);
    // The sensor clock as it always was: from 0, at the host's rate, scans
    // leaving as their turn ends, no truth log.
    EXPECT_EQ(parsed->clockOffset.count(), 0);
    EXPECT_EQ(parsed->clockDriftPpm, 0);
    EXPECT_EQ(parsed->sendJitter.count(), 0);
    EXPECT_EQ(parsed->truthLogPath, "");
    EXPECT_TRUE(sim::parseOptions({"--help"})->showHelp);
}

// The accepted side of the limits; the refusals just past them are in BAD_OPTION_CASES. A change
// of a bound has to be made in both.
TEST(SimOptions, ClockValuesAtTheirBoundsAndInTheirForms) {
    struct Accepted {
        std::vector<std::string> arguments;
        long offsetMs;
        double driftPpm;
        long jitterUs;
    };
    // Drift is accepted at both ends, with a plus sign and with an exponent. Jitter is rounded to
    // the nearest microsecond: 1.0004 ms is 1000.4 us and gives 1000, 0.0006 ms is 0.6 us and
    // gives 1. The upper bound of 10000 ms is 10 000 000 us. Where a row leaves out
    // --clock-offset, its default of 0 is expected.
    const Accepted accepted[] = {
        {{"--clock-offset", "0", "--clock-drift", "100000", "--send-jitter", "10000"},
         0,
         100000,
         10000000},
        {{"--clock-drift", "-100000", "--send-jitter", "0"}, 0, -100000, 0},
        {{"--clock-drift", "+200", "--send-jitter", "1.0004"}, 0, 200, 1000},
        {{"--clock-drift", "1e3", "--send-jitter", "0.0006"}, 0, 1000, 1},
    };
    for (const Accepted& c : accepted) {
        sim::ParsedOptions parsed = sim::parseOptions(c.arguments);
        // Ends the whole test at the first row that is refused, because the lines after it read
        // the parsed options.
        ASSERT_TRUE(parsed.ok()) << parsed.detail();
        EXPECT_EQ(parsed->clockOffset.count(), c.offsetMs);
        EXPECT_EQ(parsed->clockDriftPpm, c.driftPpm);
        EXPECT_EQ(parsed->sendJitter.count(), c.jitterUs);
    }
}

namespace {

using qrk::test::operator<<;

// A command line that must be refused, with the complete message the user gets. The text is
// compared whole, so a change of wording, or of a list such as the known faults, needs its cases
// here updated.
struct BadOptionCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* error;
};

// Some rows sit one step past a limit: seed 2^64, port 65536, offset 2^24, drift 100000.1. Others
// refuse text that is only partly a number, such as 7x or 50ppm. nan needs its own row because it
// compares false with both bounds, so a check for "too small or too large" would let it through.
// Values such as -1 and -1e6 are reported as bad values, so a leading dash after an option that
// takes a value does not make them options. The last rows, and TcpWithLink, refuse options that
// are valid alone but not in that combination.
const BadOptionCase BAD_OPTION_CASES[] = {
    {"ModelUnknown", {"--model", "B270"}, "--model 'B270': expected A240, C270, C270F or C270E"},
    {"ModelWithoutValue", {"--model"}, "--model needs a value"},
    {"ReplayEmpty", {"--replay", ""}, "--replay: expected a value, got an empty one"},
    {"SeedNegative",
     {"--seed", "-1"},
     "--seed '-1': expected a whole number from 0 to 18446744073709551615"},
    {"SeedTooLarge",
     {"--seed", "18446744073709551616"},
     "--seed '18446744073709551616': expected a whole number from 0 to 18446744073709551615"},
    {"SeedNotAWholeNumber",
     {"--seed", "7x"},
     "--seed '7x': expected a whole number from 0 to 18446744073709551615"},
    {"RateAboveOne",
     {"--fault", "bad-sum=1.5"},
     "--fault 'bad-sum=1.5': expected bad-sum=RATE with RATE from 0 to 1"},
    {"RateMissing",
     {"--fault", "garbage"},
     "--fault 'garbage': expected garbage=RATE with RATE from 0 to 1"},
    {"RateNegative",
     {"--fault", "cut-short=-0.1"},
     "--fault 'cut-short=-0.1': expected cut-short=RATE with RATE from 0 to 1"},
    {"ScansNotANumber",
     {"--fault", "silent-after=x"},
     "--fault 'silent-after=x': expected silent-after=N with N a whole number of scans"},
    {"ScansNegative",
     {"--fault", "unplug-after=-2"},
     "--fault 'unplug-after=-2': expected unplug-after=N with N a whole number of scans"},
    {"DropEveryZero",
     {"--fault", "drop-every=0"},
     "--fault 'drop-every=0': expected drop-every=N with N a whole number of scans, at least 1"},
    {"FlagWithAValue", {"--fault", "scip1=yes"}, "--fault 'scip1=yes': scip1 takes no value"},
    {"FaultUnknown",
     {"--fault", "melt"},
     "--fault 'melt': unknown fault (known: bad-sum, garbage, cut-short, silent-after, "
     "unplug-after, drop-every, scip1, stream-on-open, no-ss, wedge-on-intensity, "
     "refuse-first-intensity)"},
    {"OptionUnknown", {"--verbose"}, "unknown option --verbose (see urg-sim --help)"},
    {"ShortOption", {"-m", "C270"}, "unknown option -m (see urg-sim --help)"},
    {"StrayArgument", {"C270"}, "unexpected argument 'C270' (see urg-sim --help)"},
    {"ExecWithoutCommand", {"--exec"}, "--exec: expected a command after it"},
    {"TcpPortTooLarge",
     {"--tcp", "65536"},
     "--tcp '65536': expected [HOST:]PORT with PORT from 0 to 65535, e.g. 10940, 127.0.0.1:0 or "
     "[::1]:10940"},
    {"TcpHostWithoutPort",
     {"--tcp", "localhost"},
     "--tcp 'localhost': expected [HOST:]PORT with PORT from 0 to 65535, e.g. 10940, "
     "127.0.0.1:0 or [::1]:10940"},
    {"TcpEmptyHost",
     {"--tcp", ":10940"},
     "--tcp ':10940': expected [HOST:]PORT with PORT from 0 to 65535, e.g. 10940, 127.0.0.1:0 or "
     "[::1]:10940 (an IPv6 address goes in brackets)"},
    {"TcpBareIpv6",
     {"--tcp", "::1:10940"},
     "--tcp '::1:10940': expected [HOST:]PORT with PORT from 0 to 65535, e.g. 10940, "
     "127.0.0.1:0 or [::1]:10940 (an IPv6 address goes in brackets)"},
    {"TcpBracketWithoutPort",
     {"--tcp", "[::1]"},
     "--tcp '[::1]': expected [HOST:]PORT with PORT from 0 to 65535, e.g. 10940, 127.0.0.1:0 or "
     "[::1]:10940"},
    {"TcpWithLink",
     {"--tcp", "0", "--link", "/tmp/ttySIM"},
     "--link: names a pseudo-terminal, which --tcp does not make; clients use the HOST:PORT "
     "urg-sim prints"},
    {"BitRateNotStandard",
     {"--bit-rate", "9600"},
     "--bit-rate '9600': expected 19200, 38400, 57600, 115200, 250000, 500000 or 750000"},
    {"BitRateTheModelLacks",
     {"--bit-rate", "38400"},
     "--bit-rate 38400: the A240 has no such rate (C270, C270F and C270E have 38400; see urg-sim "
     "--help)"},
    {"ClockOffsetNegative",
     {"--clock-offset", "-1"},
     "--clock-offset '-1': expected a whole number of milliseconds from 0 to 16777215, what the "
     "sensor's 24-bit clock can read"},
    {"ClockOffsetPastTheCounter",
     {"--clock-offset", "16777216"},
     "--clock-offset '16777216': expected a whole number of milliseconds from 0 to 16777215, "
     "what the sensor's 24-bit clock can read"},
    {"ClockOffsetFraction",
     {"--clock-offset=2.5"},
     "--clock-offset '2.5': expected a whole number of milliseconds from 0 to 16777215, what "
     "the sensor's 24-bit clock can read"},
    {"ClockOffsetEmpty",
     {"--clock-offset", ""},
     "--clock-offset '': expected a whole number of milliseconds from 0 to 16777215, what the "
     "sensor's 24-bit clock can read"},
    {"ClockDriftTooFast",
     {"--clock-drift", "100000.1"},
     "--clock-drift '100000.1': expected parts per million from -100000 to 100000, e.g. 50 or "
     "-12.5"},
    {"ClockDriftTooSlow",
     {"--clock-drift", "-1e6"},
     "--clock-drift '-1e6': expected parts per million from -100000 to 100000, e.g. 50 or "
     "-12.5"},
    {"ClockDriftNotANumber",
     {"--clock-drift", "nan"},
     "--clock-drift 'nan': expected parts per million from -100000 to 100000, e.g. 50 or "
     "-12.5"},
    {"ClockDriftWithUnit",
     {"--clock-drift", "50ppm"},
     "--clock-drift '50ppm': expected parts per million from -100000 to 100000, e.g. 50 or "
     "-12.5"},
    {"ClockDriftSignAlone",
     {"--clock-drift", "+"},
     "--clock-drift '+': expected parts per million from -100000 to 100000, e.g. 50 or -12.5"},
    {"SendJitterNegative",
     {"--send-jitter", "-1"},
     "--send-jitter '-1': expected milliseconds from 0 to 10000, e.g. 5 or 0.25"},
    {"SendJitterTooLong",
     {"--send-jitter", "10000.5"},
     "--send-jitter '10000.5': expected milliseconds from 0 to 10000, e.g. 5 or 0.25"},
    {"SendJitterInfinite",
     {"--send-jitter", "inf"},
     "--send-jitter 'inf': expected milliseconds from 0 to 10000, e.g. 5 or 0.25"},
    {"TruthLogEmpty", {"--truth-log", ""}, "--truth-log: expected a value, got an empty one"},
    {"TruthLogWithoutValue", {"--truth-log"}, "--truth-log needs a value"},
    {"SpeedTooFast",
     {"--replay", "a.mcap", "--speed", "101"},
     "--speed '101': expected a factor of the recorded pace from 0.01 to 100, e.g. 2 or 0.5"},
    {"StartNotANumber",
     {"--replay", "a.mcap", "--start", "1m"},
     "--start '1m': expected seconds into the recording, from 0 to 31622400, e.g. 12 or 2.5"},
    {"LoopWithoutReplay", {"--loop"}, "--loop: plays a recording; use it with --replay FILE.mcap"},
    {"StartWithoutReplay",
     {"--start", "3"},
     "--start: plays a recording; use it with --replay FILE.mcap"},
    {"BitRateOverTcp",
     {"--bit-rate", "19200", "--tcp", "0"},
     "--bit-rate: a TCP link has no bit rate; use it without --tcp"},
};

// Adds nothing to the gtest base, but needs a name of its own: GoogleTest does not allow tests
// with different fixture classes in one suite, and plain TESTs already use SimOptions.
class SimOptionsRefuse : public ::testing::TestWithParam<BadOptionCase> {};

}  // namespace

TEST_P(SimOptionsRefuse, NamesTheOptionThatIsWrong) {
    sim::ParsedOptions parsed = sim::parseOptions(GetParam().arguments);
    // The kind of failure is checked apart from the text, since code that handles the failure can
    // go by the kind while the user reads the detail.
    EXPECT_EQ(parsed.failure(), sim::SimFailure::BadOption);
    EXPECT_EQ(parsed.detail(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, SimOptionsRefuse, ::testing::ValuesIn(BAD_OPTION_CASES),
                         qrk::test::CaseName());

namespace {

// The text given to --tcp and the host and port it must be split into.
struct TcpCase {
    const char* name;
    const char* text;
    const char* host;
    int port;
};

// A port alone means the loopback address, so other machines can't connect unless a host is given.
// Port 0 is passed on as 0, which on binding asks the system for a free port. Brackets only
// separate an IPv6 address from its port and are removed: [::1]:10940 gives host ::1. Without them
// the colons would be ambiguous, and the refusals above include that form.
const TcpCase TCP_CASES[] = {
    {"FreePort", "0", "127.0.0.1", 0},
    {"PortOnly", "10940", "127.0.0.1", 10940},
    {"HostAndHighestPort", "127.0.0.2:65535", "127.0.0.2", 65535},
    {"HostName", "localhost:7", "localhost", 7},
    {"Ipv6InBrackets", "[::1]:10940", "::1", 10940},
};

// Separate from SimOptionsRefuse because its parameter type differs: a fixture has one parameter
// type for all its cases.
class SimOptionsTcp : public ::testing::TestWithParam<TcpCase> {};

}  // namespace

TEST_P(SimOptionsTcp, TakesHostAndPort) {
    sim::ParsedOptions parsed = sim::parseOptions({"--tcp", GetParam().text});
    ASSERT_TRUE(parsed.ok()) << parsed.detail();
    // tcp is unset without the option, so it has to be checked before the host and port are read
    // through it.
    ASSERT_TRUE(parsed->tcp);
    EXPECT_EQ(parsed->tcp->host, GetParam().host);
    EXPECT_EQ(parsed->tcp->port, GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(Addresses, SimOptionsTcp, ::testing::ValuesIn(TCP_CASES),
                         qrk::test::CaseName());

// Looks for plain substrings, so layout and wording of the help may change freely. The list is
// kept by hand: a new option or fault is covered here only once its word is added. Faults with a
// value are listed with their placeholder, so that the help has to show that a RATE or an N is
// expected.
TEST(SimOptions, HelpDocumentsEveryOptionAndFault) {
    std::string help = sim::usageText();
    for (const char* word :
         {"--model",        "--replay",      "--tcp",          "--bit-rate",     "--link",
          "--log",          "--seed",        "--fault",        "--exec",         "--help",
          "--clock-offset", "--clock-drift", "--send-jitter",  "--truth-log",    "no-ss",
          "bad-sum=RATE",   "garbage=RATE",  "cut-short=RATE", "silent-after=N", "unplug-after=N",
          "drop-every=N",   "scip1",         "stream-on-open", "URG_DEVICE",     "Examples:",
          "--speed",        "--start",       "--loop",         "FILE.mcap"}) {
        // Does not stop at the first missing word, so one run reports them all by name.
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}
