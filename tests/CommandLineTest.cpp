// SPDX-License-Identifier: Apache-2.0
// The programs' one command-line layer: how numbers and times are read, and
// the rules every program's options follow.

#include "CommandLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "NumberText.h"

namespace {

using qrk::test::operator<<;
using namespace std::chrono_literals;
namespace programs = qrk::programs;

// Checks the option layer in two parts: the functions that turn a text into a number, and the
// CommandLine object that applies a program's declared options to a list of arguments. Sample
// declares options bound to its own fields; parse() fills these fields and returns the error text
// and whether help was asked for, and the tests compare both. Each parse gets a fresh CommandLine,
// so nothing given in an earlier one is left over.
struct NumberCase {
    const char* name;
    const char* text;
    std::optional<double> number;
};

// std::nullopt stands for a refused text. The C library's strtod would take " 5", "0x10", "inf"
// and "nan", and would read "60s" as 60, so these cases keep the reading stricter than that.
const NumberCase NUMBER_CASES[] = {
    {"Whole", "10", 10},
    {"Fraction", "2.5", 2.5},
    {"LeadingPlus", "+3", 3},
    {"Negative", "-12.5", -12.5},
    {"NoLeadingDigit", ".5", 0.5},
    {"Exponent", "1e1", 10},
    {"Unit", "60s", std::nullopt},
    {"LeadingSpace", " 5", std::nullopt},
    {"Hexadecimal", "0x10", std::nullopt},
    {"Infinity", "inf", std::nullopt},
    {"NotANumber", "nan", std::nullopt},
    {"Empty", "", std::nullopt},
    {"SignAlone", "+", std::nullopt},
    {"TwoSigns", "+-1", std::nullopt},
    {"Overflow", "1e999", std::nullopt},
};

class NumberText : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberText, ReadsFiniteDecimalsOnly) {
    // Compared without a tolerance, which works because the fractions in the table, such as 2.5
    // and 0.5, are exact in binary.
    EXPECT_EQ(programs::numberOf(GetParam().text), GetParam().number);
}

// The prefix makes this suite Texts/NumberText, so it stays apart from the plain NumberText test
// below.
INSTANTIATE_TEST_SUITE_P(Texts, NumberText, testing::ValuesIn(NUMBER_CASES), qrk::test::CaseName());

TEST(NumberText, WholeNumbersFitOrAreRefused) {
    EXPECT_EQ(programs::wholeNumberOf("-7"), -7);
    EXPECT_EQ(programs::wholeNumberOf("+7"), 7);
    EXPECT_EQ(programs::wholeNumberOf("2.5"), std::nullopt);
    // Twenty nines do not fit 64 bits: the number is refused, not cut down to the highest one.
    EXPECT_EQ(programs::wholeNumberOf("99999999999999999999"), std::nullopt);
    // 2^64 - 1, the highest 64-bit value, still passes. "-1" is refused, where strtoull would wrap
    // it round to that same value.
    EXPECT_EQ(programs::unsignedNumberOf("18446744073709551615"), 18446744073709551615ULL);
    EXPECT_EQ(programs::unsignedNumberOf("-1"), std::nullopt);
}

// A command line of the shape every program has: flags, a time, a text, a
// repeatable option, operands.
struct Sample {
    bool verbose = false;
    // Stays empty unless the option is given, so a test can tell "not given" from any time.
    std::optional<std::chrono::milliseconds> duration;
    std::string output;
    std::vector<std::string> tags;
    std::vector<std::string> devices;
    std::vector<std::string> command;
    programs::CommandLine line;

    // The options write into this object's fields, and the --tag handler captures `this`. A copied
    // or moved Sample would still write into the old one, so use it where it was made.
    Sample() {
        line.flag("-v,--verbose", verbose);
        line.seconds("--duration", duration);
        line.text("-o,--output", output);
        line.option(
            "--tag",
            [this](const std::string& value) {
                tags.push_back(value);
                // The handler returns its error text; an empty one accepts the value.
                return std::string();
            },
            true);
        line.operands(devices);
        line.rest("--exec", command);
    }
};

struct ErrorCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string error;
};

// Errors name an option by its long form even when the short one was typed ("-o" gives
// "--output"), and leave the value out for an unknown option ("--colour=red" gives "--colour").
// The times lie just outside the range: 0.0004 is below 0.001, and 31622401 is one above the
// highest.
const ErrorCase ERROR_CASES[] = {
    {"UnknownOption", {"--verbos"}, "unknown option --verbos"},
    {"UnknownOptionWithValue", {"--colour=red"}, "unknown option --colour"},
    {"UnknownShortOption", {"-x"}, "unknown option -x"},
    {"ValueMissing", {"--duration"}, "--duration needs a value"},
    {"EmptyText", {"-o", ""}, "--output: expected a value, got an empty one"},
    {"TimeTooShortToCount",
     {"--duration", "0.0004"},
     "--duration '0.0004': expected seconds from 0.001 to 31622400, e.g. 10 or 2.5"},
    {"TimeBeyondTheLongest",
     {"--duration=31622401"},
     "--duration '31622401': expected seconds from 0.001 to 31622400, e.g. 10 or 2.5"},
    {"TimeWithUnit",
     {"--duration", "1m"},
     "--duration '1m': expected seconds from 0.001 to 31622400, e.g. 10 or 2.5"},
    // Given twice, the last value wins, but a bad first one is still bad.
    {"BadValueBeforeAGoodOne",
     {"--duration", "x", "--duration", "3"},
     "--duration 'x': expected seconds from 0.001 to 31622400, e.g. 10 or 2.5"},
};

class CommandLineErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(CommandLineErrors, SayWhatIsWrongInOneLine) {
    Sample sample;
    const programs::ParsedCommandLine parsed = sample.line.parse(GetParam().arguments);
    EXPECT_FALSE(parsed.help);
    EXPECT_EQ(parsed.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineErrors, testing::ValuesIn(ERROR_CASES),
                         qrk::test::CaseName());

TEST(CommandLine, ReadsValuesInEitherFormAndTheLastWins) {
    Sample sample;
    const programs::ParsedCommandLine parsed =
        sample.line.parse({"--duration=1e1", "/dev/ttyACM1", "-oout.mcap", "--duration", "2.0005",
                           "-v", "--tag", "a", "--tag=b"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(sample.verbose);
    // The later --duration replaces the first one's 10 s. 2.0005 s is 2000.5 ms, which is rounded
    // to 2001 and not cut to 2000.
    EXPECT_EQ(sample.duration, 2001ms);
    EXPECT_EQ(sample.output, "out.mcap");
    EXPECT_EQ(sample.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(sample.devices, (std::vector<std::string>{"/dev/ttyACM1"}));
    // One entry for each time an option was given, under its long name whatever form was typed.
    // The operand is not listed.
    EXPECT_EQ(sample.line.givenInOrder(),
              (std::vector<std::string>{"--duration", "--output", "--duration", "--verbose",
                                        "--tag", "--tag"}));
    EXPECT_TRUE(sample.line.given("--output"));
    EXPECT_FALSE(sample.line.given("--exec"));
}

TEST(CommandLine, HelpWinsOverEverythingBeforeTheOperandsEnd) {
    // Help is found after an unknown option, and "-h" right after --duration is not swallowed as
    // its value, so neither mistake keeps the user from the help.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--bogus", "--help"}, {"--duration", "-h"}, {"-h", "x", "y"}}) {
        Sample sample;
        EXPECT_TRUE(sample.line.parse(arguments).help) << arguments.front();
    }
    // After "--" nothing is an option any more, so "--help" lands among the devices.
    Sample afterDashes;
    const programs::ParsedCommandLine parsed = afterDashes.line.parse({"--", "--help"});
    EXPECT_FALSE(parsed.help);
    EXPECT_EQ(afterDashes.devices, (std::vector<std::string>{"--help"}));
}

TEST(CommandLine, TheRestOptionTakesEverythingAfterIt) {
    Sample sample;
    // "--duration x" would be an error and "--help" a request if they were read here; both belong
    // to the command after --exec and are passed on untouched.
    const programs::ParsedCommandLine parsed =
        sample.line.parse({"-v", "--exec", "urg-info", "--help", "--duration", "x"});
    EXPECT_FALSE(parsed.help);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(sample.command, (std::vector<std::string>{"urg-info", "--help", "--duration", "x"}));
    EXPECT_FALSE(sample.duration);
    EXPECT_TRUE(sample.line.given("--exec"));
}

TEST(CommandLine, AnOperandWithoutPlaceIsAnError) {
    programs::CommandLine line;
    // This line declares no operands, so there is nowhere to put "stray".
    bool flag = false;
    line.flag("--flag", flag);
    EXPECT_EQ(line.parse({"--flag", "stray"}).error, "unexpected argument 'stray'");
}

TEST(CommandLine, NumbersKeepTheirBoundsAndText) {
    programs::CommandLine line;
    double ppm = 0;
    line.number("--drift", ppm, -500, 500, "parts per million from -500 to 500, e.g. 50");
    // The lowest value itself is allowed, and the leading minus does not make "-500" an option.
    EXPECT_EQ(line.parse({"--drift", "-500"}).error, "");
    EXPECT_EQ(ppm, -500);
    programs::CommandLine again;
    again.number("--drift", ppm, -500, 500, "parts per million from -500 to 500, e.g. 50");
    // 500.5 is just over the bound. The text given with the option is repeated word for word after
    // "expected", so it must name the same bounds as the numbers beside it.
    EXPECT_EQ(again.parse({"--drift=500.5"}).error,
              "--drift '500.5': expected parts per million from -500 to 500, e.g. 50");
}

}  // namespace
