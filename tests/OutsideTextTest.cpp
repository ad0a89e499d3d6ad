// SPDX-License-Identifier: Apache-2.0
// Text from outside as the programs show it: nothing a terminal acts on gets
// through, and what is plain stays as it is.

#include "OutsideText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CaseName.h"

namespace {

using qrk::test::operator<<;

// Passes strings through escapedText and compares the outcome: plain text and well-formed UTF-8
// come back unchanged, while control characters, backslashes and bytes that form no valid UTF-8
// come back as visible escapes.
struct TextCase {
    const char* name;
    // A std::string, because a char pointer would end at the NUL in NulKeepsWhatFollows; its 9 is
    // 3 + 1 + 5 characters.
    std::string text;
    std::string shown;
};

// Some literals are split after a hex escape because the escape takes every hex digit that
// follows: "\x9b2" would be read as one number.
const TextCase TEXT_CASES[] = {
    {"PlainStaysAsItIs", "Sensor works well. (SCIP 2.0; 100%)",
     "Sensor works well. (SCIP 2.0; 100%)"},
    {"ClearScreen", "\x1b[2J\x1b[Hgone", "\\x1b[2J\\x1b[Hgone"},
    {"ForgedLine", "zstd\nurg-sim: all is well", "zstd\\nurg-sim: all is well"},
    {"CarriageReturnTabAndBackslash", "a\rb\tc\\d", "a\\rb\\tc\\\\d"},
    {"NulKeepsWhatFollows",
     std::string("H06\0"
                 "14967",
                 9),
     "H06\\x0014967"},
    {"Delete", "x\x7fy", "x\\x7fy"},
    {"Utf8Stays",
     "Gr\xc3\xbc\xc3\x9f"
     "e \xe2\x82\xac \xf0\x9f\x98\x80",
     "Gr\xc3\xbc\xc3\x9f"
     "e \xe2\x82\xac \xf0\x9f\x98\x80"},
    {"C1ControlInUtf8",
     "a\xc2\x9b"
     "2Jb",
     "a\\xc2\\x9b2Jb"},
    {"C1ControlAsAByte",
     "a\x9b"
     "2J",
     "a\\x9b2J"},
    {"NoUtf8", "\xff\xfe", "\\xff\\xfe"},
    {"CutShortSequence", "ab\xe2\x82", "ab\\xe2\\x82"},
    {"Overlong", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
    {"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
};

class OutsideText : public testing::TestWithParam<TextCase> {};

TEST_P(OutsideText, ShowsNothingATerminalActsOn) {
    EXPECT_EQ(qrk::programs::escapedText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, OutsideText, testing::ValuesIn(TEXT_CASES), qrk::test::CaseName());

}  // namespace
