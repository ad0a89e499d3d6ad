// SPDX-License-Identifier: Apache-2.0
// urg-record's command line: which device and files a session gets, how its
// values are read, and what is bad usage.

#include "RecordCommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"

namespace {

using qrk::test::operator<<;

using qrk::record::FileMode;
using qrk::record::RecordCommand;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Feeds argument lists to parseCommandLine and checks the RecordCommand that comes back. The
// larger tables hold one struct per row with a name, the words of the command line and the
// expected outcome: a plan compared field by field, or an error text compared whole. URG_DEVICE's
// value goes in as a separate parameter, so no row has to change the process's environment. Time
// offset, compression and help have tests of their own that loop over short lists.
struct PlanCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* urgDevice;  // null: URG_DEVICE is not set
    std::string device;
    std::string output;
    FileMode mode;
    // Whole milliseconds, empty when no --duration is given. 2.5005 seconds are 2500.5 ms and are
    // expected as 2501, so the fraction is not simply cut off.
    std::optional<milliseconds> duration;
    // Bytes, read from decimal megabytes: 0.25 gives 250'000 and 100 gives 100'000'000. The rows
    // that set it expect FileMode::Split, also when splitDuration is set along with it.
    std::optional<std::uint64_t> splitBytes;
    std::optional<milliseconds> splitDuration;
    // Rows without --before expect 30 s whatever their mode, so the plan has to carry the default
    // in Whole and Split as well.
    milliseconds before;
    // 10 s unless --after is given. Zero is accepted here, while the range quoted for --before in
    // USAGE_CASES starts at 0.001.
    milliseconds after;
    bool replace;
};

// The values follow PlanCase's field order. before and after have the same type, so swapping them
// still compiles. The device is chosen in the order argument, URG_DEVICE, /dev/ttyACM0: in
// TheArgumentWinsAnywhere, /dev/ttyUSB0 stands between two options and still beats /dev/ttyACM3
// from the environment.
const PlanCase PLAN_CASES[] = {
    {"OutputOnly",
     {"-o", "run.mcap"},
     nullptr,
     "/dev/ttyACM0",
     "run.mcap",
     FileMode::Whole,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     seconds(30),
     seconds(10),
     false},
    {"UrgDeviceReplacesTheDefault",
     {"--output=run.mcap"},
     "192.168.0.10",
     "192.168.0.10",
     "run.mcap",
     FileMode::Whole,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     seconds(30),
     seconds(10),
     false},
    {"TheArgumentWinsAnywhere",
     {"-o", "r.mcap", "/dev/ttyUSB0", "-f"},
     "/dev/ttyACM3",
     "/dev/ttyUSB0",
     "r.mcap",
     FileMode::Whole,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     seconds(30),
     seconds(10),
     true},
    {"DurationToTheMillisecond",
     {"--duration", "2.5005", "-o", "r.mcap"},
     nullptr,
     "/dev/ttyACM0",
     "r.mcap",
     FileMode::Whole,
     milliseconds(2501),
     std::nullopt,
     std::nullopt,
     seconds(30),
     seconds(10),
     false},
    {"DurationWithAnExponentAsInUrgInfo",
     {"--duration=1e1", "-o", "r.mcap"},
     nullptr,
     "/dev/ttyACM0",
     "r.mcap",
     FileMode::Whole,
     milliseconds(10'000),
     std::nullopt,
     std::nullopt,
     seconds(30),
     seconds(10),
     false},
    {"SplitBySizeInDecimalMegabytes",
     {"--split-size", "0.25", "-o", "r.mcap"},
     nullptr,
     "/dev/ttyACM0",
     "r.mcap",
     FileMode::Split,
     std::nullopt,
     250'000,
     std::nullopt,
     seconds(30),
     seconds(10),
     false},
    {"SplitBySizeAndTime",
     {"--split-size=100", "--split-duration=600", "-o", "r.mcap"},
     nullptr,
     "/dev/ttyACM0",
     "r.mcap",
     FileMode::Split,
     std::nullopt,
     100'000'000,
     seconds(600),
     seconds(30),
     seconds(10),
     false},
    {"Trigger",
     {"--trigger", "-o", "m.mcap"},
     nullptr,
     "/dev/ttyACM0",
     "m.mcap",
     FileMode::Trigger,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     seconds(30),
     seconds(10),
     false},
    {"BeforeAndAfterImplyTheTrigger",
     {"--before", "60", "--after", "0", "-o", "m.mcap"},
     nullptr,
     "/dev/ttyACM0",
     "m.mcap",
     FileMode::Trigger,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     seconds(60),
     seconds(0),
     false},
};

class RecordCommandLinePlan : public testing::TestWithParam<PlanCase> {};

// The action is asserted before the plan is looked at: if the parser refuses the arguments, the
// test stops there and prints the parser's own error instead of a run of field mismatches.
TEST_P(RecordCommandLinePlan, ReadsThePlan) {
    const PlanCase& c = GetParam();
    RecordCommand command = qrk::record::parseCommandLine(c.arguments, c.urgDevice);
    ASSERT_EQ(command.action, RecordCommand::Action::Record) << command.error;
    const qrk::record::RecordPlan& plan = command.plan;
    EXPECT_EQ(plan.device, c.device);
    EXPECT_EQ(plan.output, c.output);
    EXPECT_EQ(plan.mode, c.mode);
    // Two optionals are equal when both are empty or both hold the same value, so a limit that
    // appears without being asked for fails as well.
    EXPECT_EQ(plan.duration, c.duration);
    EXPECT_EQ(plan.splitBytes, c.splitBytes);
    EXPECT_EQ(plan.splitDuration, c.splitDuration);
    EXPECT_EQ(plan.before, c.before);
    EXPECT_EQ(plan.after, c.after);
    EXPECT_EQ(plan.replaceExisting, c.replace);
}

// Each row runs as a test of its own. GoogleTest stops the program if the name that CaseName gives
// a row repeats within the suite or holds anything but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Arguments, RecordCommandLinePlan, testing::ValuesIn(PLAN_CASES),
                         qrk::test::CaseName());

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    // The complete message, including the quoted value and the allowed range. Changing a bound or
    // a word in the parser means changing it here too.
    std::string error;
};

// From ValueMissing on, each row names an output, so a missing output cannot be the error reported
// in place of the intended one. A short option is reported under its long name: -o with an empty
// value gives "--output: ...". The -5 after --duration is taken as its value, not as an unknown
// option, and 0.0001 s is a tenth of the 0.001 s minimum.
const UsageCase USAGE_CASES[] = {
    {"NoOutput", {"/dev/ttyACM0"}, "no output file: name one with -o FILE.mcap"},
    {"EmptyOutput", {"-o", ""}, "--output: expected a value, got an empty one"},
    {"ValueMissing", {"-o", "r.mcap", "--duration"}, "--duration needs a value"},
    {"TwoDevices", {"a", "-o", "r.mcap", "b"}, "one device at most, got 2: a and b"},
    {"EmptyDevice", {"", "-o", "r.mcap"}, "the device is empty"},
    {"UnknownOption", {"--verbose", "-o", "r.mcap"}, "unknown option --verbose"},
    {"NegativeDuration",
     {"--duration", "-5", "-o", "r.mcap"},
     "--duration '-5': expected seconds from 0.001 to 31622400, e.g. 10 or 2.5"},
    {"DurationWithUnit",
     {"--duration=60s", "-o", "r.mcap"},
     "--duration '60s': expected seconds from 0.001 to 31622400, e.g. 10 or 2.5"},
    {"DurationTooShortToCount",
     {"--duration=0.0001", "-o", "r.mcap"},
     "--duration '0.0001': expected seconds from 0.001 to 31622400, e.g. 10 or 2.5"},
    {"SplitTooSmall",
     {"--split-size", "0.05", "-o", "r.mcap"},
     "--split-size '0.05': expected megabytes (10^6 bytes) from 0.1 to 1000000, e.g. 100 or "
     "2.5"},
    {"SplitTooOften",
     {"--split-duration", "0.5", "-o", "r.mcap"},
     "--split-duration '0.5': expected seconds from 1 to 31622400, e.g. 10 or 2.5"},
    {"RingTooLong",
     {"--before", "601", "-o", "r.mcap"},
     "--before '601': expected seconds from 0.001 to 600, e.g. 10 or 2.5"},
    {"SplitAndTrigger",
     {"--trigger", "--split-size", "10", "-o", "r.mcap"},
     "--split-size and --split-duration do not go with --trigger, --before or --after"},
    {"TimeOffsetBeyondASecond",
     {"--time-offset=-1.5", "-o", "r.mcap"},
     "--time-offset '-1.5': expected seconds from -1 to 1, e.g. -0.0005"},
    {"UnknownCompression",
     {"--compression", "gzip", "-o", "r.mcap"},
     "--compression 'gzip': expected none, lz4 or zstd"},
};

class RecordCommandLineUsage : public testing::TestWithParam<UsageCase> {};

// Both checks are EXPECT, so a failing row shows the wrong action and the text that came with it.
TEST_P(RecordCommandLineUsage, SaysWhatIsWrong) {
    const UsageCase& c = GetParam();
    RecordCommand command = qrk::record::parseCommandLine(c.arguments, nullptr);
    EXPECT_EQ(command.action, RecordCommand::Action::BadUsage);
    EXPECT_EQ(command.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Arguments, RecordCommandLineUsage, testing::ValuesIn(USAGE_CASES),
                         qrk::test::CaseName());

// The calibration to the nanosecond, either way; none given is none.
TEST(RecordCommandLine, TimeOffsetToTheNanosecond) {
    // The expected values convert to nanoseconds without loss, so each may be written in its
    // handiest unit: 2.5e-7 s is 250 ns and -0.0005 s is -500 us. The last row sits exactly on the
    // upper bound of 1 s, which is still allowed.
    const std::pair<std::vector<std::string>, std::chrono::nanoseconds> cases[] = {
        {{"-o", "r.mcap"}, std::chrono::nanoseconds(0)},
        {{"--time-offset", "-0.0005", "-o", "r.mcap"}, std::chrono::microseconds(-500)},
        {{"--time-offset=2.5e-7", "-o", "r.mcap"}, std::chrono::nanoseconds(250)},
        {{"--time-offset", "1", "-o", "r.mcap"}, seconds(1)},
    };
    for (const auto& [arguments, offset] : cases) {
        RecordCommand command = qrk::record::parseCommandLine(arguments, nullptr);
        ASSERT_EQ(command.action, RecordCommand::Action::Record) << command.error;
        // The second word labels a failure. It exists in each row, since the shortest list has two
        // words.
        EXPECT_EQ(command.plan.timeOffset, offset) << arguments[1];
    }
}

// How chunks are stored: zstd unless told otherwise.
TEST(RecordCommandLine, CompressionIsZstdUnlessNamed) {
    using qrk::mcap::ChunkCompression;
    // Zstd is expected both by default and by name, and the value is given both as a word of its
    // own and after an equals sign.
    const std::pair<std::vector<std::string>, ChunkCompression> cases[] = {
        {{"-o", "r.mcap"}, ChunkCompression::Zstd},
        {{"--compression", "none", "-o", "r.mcap"}, ChunkCompression::None},
        {{"--compression=lz4", "-o", "r.mcap"}, ChunkCompression::Lz4},
        {{"--compression", "zstd", "-o", "r.mcap"}, ChunkCompression::Zstd},
    };
    for (const auto& [arguments, compression] : cases) {
        RecordCommand command = qrk::record::parseCommandLine(arguments, nullptr);
        ASSERT_EQ(command.action, RecordCommand::Action::Record) << command.error;
        EXPECT_EQ(command.plan.compression, compression) << arguments[0];
    }
}

// Help needs nothing else and wins over the rest, as in every program.
TEST(RecordCommandLine, HelpNeedsNoOutput) {
    for (const char* help : {"--help", "-h"}) {
        // There is no -o here, which without the help option would be bad usage.
        EXPECT_EQ(qrk::record::parseCommandLine({"/dev/ttyUSB0", help}, nullptr).action,
                  RecordCommand::Action::ShowHelp)
            << help;
        // The unknown option comes first, so the parser may not settle on bad usage there: it has
        // to notice the help option that follows.
        EXPECT_EQ(qrk::record::parseCommandLine({"--bogus", help}, nullptr).action,
                  RecordCommand::Action::ShowHelp)
            << help;
    }
}

}  // namespace
