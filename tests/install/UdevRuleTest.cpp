#include "UdevRuleSyntax.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

struct SyntaxCase {
    const char* name;
    const char* text;
    const char* error;  // a part of the expected fault; empty: the text must parse
};

const SyntaxCase SYNTAX_CASES[] = {
    {"match and assign", "SUBSYSTEM==\"tty\", GROUP=\"dialout\"\n", ""},
    {"comments and blank lines", "# a comment\n\n   # indented\nKERNEL==\"ttyACM*\"\n", ""},
    {"continued line", "SUBSYSTEM==\"tty\", \\\n  MODE=\"0660\"\n", ""},
    {"escaped quote", "ENV{X}=\"a\\\"b\"\n", ""},
    {"no comma needs no space", "SUBSYSTEM==\"tty\",MODE=\"660\"", ""},
    {"misspelt key", "SUBSYTEM==\"tty\"\n", "line 1: unknown key SUBSYTEM"},
    {"lower-case key", "subsystem==\"tty\"\n", "expected a key"},
    {"assignment where a match is meant", "SUBSYSTEM=\"tty\"\n", "operator = is not valid"},
    {"match where an assignment is meant", "GROUP==\"dialout\"\n", "operator == is not valid"},
    {"ATTRS cannot be set", "ATTRS{idVendor}=\"15d1\"\n", "operator = is not valid for ATTRS"},
    {"ATTRS without attribute", "ATTRS==\"15d1\"\n", "ATTRS needs an {attribute}"},
    {"GROUP with attribute", "GROUP{x}=\"dialout\"\n", "GROUP takes no {attribute}"},
    {"unclosed attribute", "ENV{ID_MM=\"1\"\n", "ENV{ is not closed"},
    {"unquoted value", "GROUP=dialout\n", "not in double quotes"},
    {"unclosed quote", "GROUP=\"dialout\n", "no closing quote"},
    {"missing comma", "SUBSYSTEM==\"tty\" GROUP=\"dialout\"\n", "expected a comma"},
    {"trailing comma", "SUBSYSTEM==\"tty\",\n", "expected a key"},
    {"mode not octal", "MODE=\"0668\"\n", "not an octal mode"},
    {"mode as text", "MODE=\"rw\"\n", "not an octal mode"},
    {"missing operator", "SUBSYSTEM\"tty\"\n", "expected an operator"},
    {"fault on a later line", "# one\nKERNEL==\"x\"\nOWNER+=\"root\"\n", "line 3:"},
    {"continued past the end", "KERNEL==\"x\", \\", "continued past the end"},
};

TEST(UdevRuleSyntax, AcceptsValidAndRejectsMalformedRules) {
    for (const SyntaxCase& c : SYNTAX_CASES) {
        const udev::RuleFile file = udev::parseRules(c.text);
        if (std::string(c.error).empty()) {
            EXPECT_EQ(file.error, "") << c.name;
            EXPECT_EQ(file.rules.size(), 1u) << c.name;
        } else {
            EXPECT_NE(file.error.find(c.error), std::string::npos)
                << c.name << ": got \"" << file.error << "\"";
        }
    }
}

TEST(UdevRuleSyntax, KeepsKeysAttributesOperatorsAndValues) {
    const udev::RuleFile file =
        udev::parseRules("\n# x\nSUBSYSTEM==\"tty\", \\\n ENV{A_B}=\"1\", SYMLINK+=\"s-%n\"\n");
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.rules.size(), 1u);
    const udev::Rule& rule = file.rules[0];
    EXPECT_EQ(rule.lineNumber, 3);
    ASSERT_EQ(rule.fields.size(), 3u);
    const udev::RuleField* env = rule.find("ENV", "A_B");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->op, "=");
    EXPECT_EQ(env->value, "1");
    EXPECT_EQ(rule.fields[2].op, "+=");
    EXPECT_EQ(rule.fields[2].value, "s-%n");
    EXPECT_TRUE(rule.matches());
}

class SensorUdevRule : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ifstream in(TARVIK_UDEV_RULE_PATH);
        ASSERT_TRUE(in) << "cannot read " << TARVIK_UDEV_RULE_PATH;
        std::ostringstream content;
        content << in.rdbuf();
        text_ = content.str();
        file_ = udev::parseRules(text_);
        ASSERT_EQ(file_.error, "") << TARVIK_UDEV_RULE_PATH;
        ASSERT_FALSE(file_.rules.empty());
    }

    std::string text_;
    udev::RuleFile file_;
};

// A rule without the sensor's match would change every device of the machine.
TEST_F(SensorUdevRule, EveryRuleMatchesOnlyTheSensorsSerialPort) {
    for (const udev::Rule& rule : file_.rules) {
        const udev::RuleField* subsystem = rule.find("SUBSYSTEM");
        const udev::RuleField* vendor = rule.find("ATTRS", "idVendor");
        ASSERT_NE(subsystem, nullptr) << "line " << rule.lineNumber;
        ASSERT_NE(vendor, nullptr) << "line " << rule.lineNumber;
        EXPECT_EQ(subsystem->op, "==");
        EXPECT_EQ(subsystem->value, "tty");
        EXPECT_EQ(vendor->op, "==");
        EXPECT_EQ(vendor->value, "15d1");
    }
}

TEST_F(SensorUdevRule, GivesDialoutThePortAndKeepsModemManagerAway) {
    struct Expected {
        const char* key;
        const char* attribute;
        const char* op;
        const char* value;
    };
    const Expected EXPECTED[] = {
        {"GROUP", "", "=", "dialout"},
        {"MODE", "", "=", "0660"},
        {"ENV", "ID_MM_DEVICE_IGNORE", "=", "1"},
        {"SYMLINK", "", "+=", "laser-scanner-%n"},
    };
    const udev::Rule& rule = file_.rules[0];
    for (const Expected& e : EXPECTED) {
        const udev::RuleField* field = rule.find(e.key, e.attribute);
        ASSERT_NE(field, nullptr) << e.key;
        EXPECT_EQ(field->op, e.op) << e.key;
        EXPECT_EQ(field->value, e.value) << e.key;
    }
}

TEST_F(SensorUdevRule, CommentSaysHowToActivateAndAdaptIt) {
    for (const char* hint : {"/etc/udev/rules.d", "udevadm control --reload", "replug",
                             "udevadm info -a /dev/ttyACM0", "usermod -aG dialout"}) {
        EXPECT_NE(text_.find(hint), std::string::npos) << hint;
    }
}

}  // namespace
