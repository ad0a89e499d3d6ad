// SPDX-License-Identifier: Apache-2.0
#include "UdevRuleSyntax.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "SimProcess.h"
#include "UdevRuleEvent.h"

namespace {

// One rules text and what parseRules() must say to it. `error` is compared as a part of the
// message, so a case can name just the words it is about.
struct SyntaxCase {
    // Shown when the case fails, as all cases run in one test.
    const char* name;
    const char* text;
    const char* error;  // a part of the expected fault; empty: the text must parse
};

// A text meant to parse must hold exactly one rule, because the test below also counts the rules;
// that shows that comments and blank lines make none.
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
    {"program and its output", "PROGRAM=\"/usr/bin/x --id $devnode\", ENV{A}=\"%c\"\n", ""},
    {"program as a match", "PROGRAM==\"/bin/true\"\n", ""},
    {"program with an attribute", "PROGRAM{x}=\"/bin/true\"\n", "PROGRAM takes no {attribute}"},
    {"program appended", "PROGRAM+=\"/bin/true\"\n", "operator += is not valid for PROGRAM"},
    {"program without its path", "PROGRAM=\"urg-info --id $devnode\"\n", "absolute path"},
    {"output without a program", "SYMLINK+=\"s/%c\"\n", "%c or $result without a PROGRAM"},
    {"output by name without a program", "SYMLINK+=\"s/$result\"\n", "without a PROGRAM"},
    {"import from the database", "IMPORT{db}=\"X\"\n", ""},
    {"import without a source", "IMPORT=\"X\"\n", "IMPORT needs an {attribute}"},
    {"import from nowhere", "IMPORT{disk}=\"X\"\n", "IMPORT{disk} is no source"},
    {"known substitutions", "SYMLINK+=\"a-%k-%n-$env{X}-$number-%E{Y}-%%-$$-$devnode\"\n", ""},
    {"unknown substitution", "SYMLINK+=\"a-%q\"\n", "unknown substitution %q"},
    {"unknown named substitution", "SYMLINK+=\"$serial\"\n", "unknown substitution $s"},
    {"env without its key", "SYMLINK+=\"$env\"\n", "$env needs {...}"},
    {"unclosed argument", "SYMLINK+=\"%E{X\"\n", "%E{ is not closed"},
    {"lone percent", "SYMLINK+=\"x%\"\n", "a lone % at the end"},
};

TEST(UdevRuleSyntax, AcceptsValidAndRejectsMalformedRules) {
    for (const SyntaxCase& c : SYNTAX_CASES) {
        const udev::RuleFile file = udev::parseRules(c.text);
        // An empty `error` needs a branch of its own: find("") succeeds in any string, so the
        // search below would pass whatever the parser said.
        if (std::string(c.error).empty()) {
            EXPECT_EQ(file.error, "") << c.name;
            EXPECT_EQ(file.rules.size(), 1u) << c.name;
        } else {
            EXPECT_NE(file.error.find(c.error), std::string::npos)
                << c.name << ": got \"" << file.error << "\"";
        }
    }
}

// The rule starts on the third line, after a blank line and a comment, and runs on to the fourth.
// This checks that the number is that of its first line and that the joined halves give three
// fields in order.
TEST(UdevRuleSyntax, KeepsKeysAttributesOperatorsAndValues) {
    const udev::RuleFile file =
        udev::parseRules("\n# x\nSUBSYSTEM==\"tty\", \\\n ENV{A_B}=\"1\", SYMLINK+=\"s-%n\"\n");
    // ASSERT and not EXPECT, because the lines below index into the rules and would read past the
    // end of an empty vector.
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.rules.size(), 1u);
    const udev::Rule& rule = file.rules[0];
    EXPECT_EQ(rule.lineNumber, 3);
    ASSERT_EQ(rule.fields.size(), 3u);
    // Looked up with its attribute; "ENV" alone would give null.
    const udev::RuleField* env = rule.find("ENV", "A_B");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->op, "=");
    EXPECT_EQ(env->value, "1");
    EXPECT_EQ(rule.fields[2].op, "+=");
    // The parser checks substitutions but leaves them in the value; they are replaced when an
    // event is applied.
    EXPECT_EQ(rule.fields[2].value, "s-%n");
    EXPECT_TRUE(rule.matches());
}

// Reads and parses the rules file named by TARVIK_UDEV_RULE_PATH anew for each test. A fatal
// failure in SetUp() keeps the test's body from running, so the tests can rely on a file without
// faults and with at least one rule.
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
        // An empty file parses without a fault, and loops over its rules would then pass without
        // checking anything.
        ASSERT_FALSE(file_.rules.empty());
    }

    // Kept beside the parsed form because the parser drops comments, and two of the tests look for
    // text in them.
    std::string text_;
    udev::RuleFile file_;
};

// A rule without the sensor's match would change every device of the machine.
TEST_F(SensorUdevRule, EveryRuleMatchesOnlyTheSensorsSerialPort) {
    // Each rule is tested by itself: udev tries a rule on its own matches, so one in the first
    // rule does not shield the second.
    for (const udev::Rule& rule : file_.rules) {
        const udev::RuleField* subsystem = rule.find("SUBSYSTEM");
        const udev::RuleField* vendor = rule.find("ATTRS", "idVendor");
        // The pointers are used below, so a missing field has to end the test here.
        ASSERT_NE(subsystem, nullptr) << "line " << rule.lineNumber;
        ASSERT_NE(vendor, nullptr) << "line " << rule.lineNumber;
        EXPECT_EQ(subsystem->op, "==");
        EXPECT_EQ(subsystem->value, "tty");
        EXPECT_EQ(vendor->op, "==");
        EXPECT_EQ(vendor->value, "15d1");
    }
}

// Compares the fields as written, before substitution: the link name still holds its "%n". Other
// fields in the rule are not objected to.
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
    // The four assignments are expected in the first rule itself, not spread over the file.
    const udev::Rule& rule = file_.rules[0];
    for (const Expected& e : EXPECTED) {
        const udev::RuleField* field = rule.find(e.key, e.attribute);
        ASSERT_NE(field, nullptr) << e.key;
        EXPECT_EQ(field->op, e.op) << e.key;
        EXPECT_EQ(field->value, e.value) << e.key;
    }
}

// Looks for these phrases in the raw text of the file, so rewording a comment there can fail this
// test without any change to a rule.
TEST_F(SensorUdevRule, CommentSaysHowToActivateAndAdaptIt) {
    for (const char* hint : {"/etc/udev/rules.d", "udevadm control --reload", "replug",
                             "udevadm info -a /dev/ttyACM0", "usermod -aG dialout"}) {
        EXPECT_NE(text_.find(hint), std::string::npos) << hint;
    }
}

// What a name per sensor costs at plug-in and what a failure leaves.
TEST_F(SensorUdevRule, CommentSaysHowLongTheAskingTakesAndWhatAFailureLeaves) {
    // One phrase spans a line break and the '#' of the next comment line, so wrapping that comment
    // elsewhere fails the test too.
    for (const char* hint :
         {"urg-info --id", "about 0.1 s", "2.3 s at most", "gets no by-serial name",
          "nothing\n# else changes", "/usr/local/bin/urg-info", "/dev/laser-scanner/by-serial/"}) {
        EXPECT_NE(text_.find(hint), std::string::npos) << hint;
    }
}

// Where the machine's udevadm can check a rules file (`udevadm verify`), it
// does; Debian 12's cannot, and the checker above stands in for it.
TEST_F(SensorUdevRule, PassesTheMachinesOwnCheckWhereItHasOne) {
    // Asking for the help of `verify` tells whether the command exists without judging any file,
    // so an old udevadm leads to a skip and not to a failure.
    const qrk::test::ProcessResult help = qrk::test::runProcess({"udevadm", "verify", "--help"});
    if (help.exitStatus != 0) {
        GTEST_SKIP() << "this machine's udevadm has no verify (or there is no udevadm)";
    }
    const qrk::test::ProcessResult verified =
        qrk::test::runProcess({"udevadm", "verify", TARVIK_UDEV_RULE_PATH});
    // The output of both streams goes into the message, as the exit status alone would not say
    // which line was refused.
    EXPECT_EQ(verified.exitStatus, 0) << verified.stdoutText << verified.stderrText;
}

// The program the rule runs as the package installs it, and the one this build made.
constexpr char INSTALLED_URG_INFO[] = "/usr/bin/urg-info";

// Runs a PROGRAM of the rule, urg-info from this build in place of the
// installed one; records the command lines it was asked to run.
struct RuleProgram {
    // One entry per call, in order. The tests read it after applyRules() to see whether the sensor
    // was asked.
    std::vector<std::vector<std::string>> run;

    // Takes its own copy of the words, since the first may be replaced below.
    std::optional<std::string> operator()(std::vector<std::string> argv) {
        // Recorded before the path is replaced, so tests see the installed path that stands in the
        // rule and not the one of this build.
        run.push_back(argv);
        if (!argv.empty() && argv[0] == INSTALLED_URG_INFO) {
            argv[0] = URG_INFO_PATH;
        }
        const qrk::test::ProcessResult result = qrk::test::runProcess(argv);
        // Any status but 0 becomes "no output", which makes the PROGRAM match fail.
        if (result.exitStatus != 0) {
            return std::nullopt;
        }
        return result.stdoutText;
    }
};

// A port that the rule should accept; the subsystem stays at its default, "tty". The kernel name
// is fixed whatever the devnode, so %n gives 0 even for a simulated device at another path. The
// serial attribute is "0", so a link named S0000030 cannot have come from it.
udev::DeviceEvent sensorPort(const std::string& action, const std::string& devnode) {
    udev::DeviceEvent event;
    event.action = action;
    event.kernel = "ttyACM0";
    event.devnode = devnode;
    event.parentAttributes = {{"idVendor", "15d1"}, {"idProduct", "0000"}, {"serial", "0"}};
    return event;
}

// What every event of the sensor's port gets, whether it is asked or not.
void expectPortForDialoutWithoutModemManager(const udev::EventOutcome& outcome) {
    // These must hold even when PROGRAM fails or is not tried, so the tests of those cases call
    // this as well.
    EXPECT_EQ(outcome.group, "dialout");
    EXPECT_EQ(outcome.mode, "0660");
    EXPECT_EQ(outcome.properties.count("ID_MM_DEVICE_IGNORE"), 1u);
}

// Goes the whole way: a simulated sensor, the real urg-info and the rule from the file. The serial
// number has to pass from the program's output into both a property and a link.
TEST_F(SensorUdevRule, APluggedInSensorIsNamedByTheSerialNumberItSends) {
    auto sim = qrk::test::SimProcess::start({"--model", "C270"});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    RuleProgram program;
    // std::ref matters here: a std::function made from `program` itself would hold a copy, and the
    // calls would be recorded there, leaving program.run empty.
    const udev::EventOutcome outcome =
        udev::applyRules(file_, sensorPort("add", sim->devicePath()), std::ref(program));
    ASSERT_EQ(outcome.error, "");
    // Compares the whole list, so a second run of the program would fail as well as a wrong
    // argument.
    EXPECT_EQ(
        program.run,
        (std::vector<std::vector<std::string>>{{INSTALLED_URG_INFO, "--id", sim->devicePath()}}));
    // The order counts: the link by number comes from an earlier assignment than the one by serial
    // number.
    EXPECT_EQ(outcome.symlinks,
              (std::vector<std::string>{"laser-scanner-0", "laser-scanner/by-serial/S0000030"}));
    EXPECT_EQ(outcome.properties.at("TARVIK_SENSOR_SERIAL"), "S0000030");
    expectPortForDialoutWithoutModemManager(outcome);
}

// The device path does not exist, so urg-info is run but fails. The match on it ends that rule,
// and what other rules gave the port must remain.
TEST_F(SensorUdevRule, ASensorThatCannotBeAskedGetsNoNameAndLosesNothingElse) {
    RuleProgram program;
    const udev::EventOutcome outcome =
        udev::applyRules(file_, sensorPort("add", "/dev/ttyACM-nonexistent"), std::ref(program));
    ASSERT_EQ(outcome.error, "");
    // Shows that the name is missing because the asking failed, not because nobody asked.
    EXPECT_EQ(program.run.size(), 1u);
    EXPECT_EQ(outcome.symlinks, std::vector<std::string>{"laser-scanner-0"});
    EXPECT_EQ(outcome.properties.count("TARVIK_SENSOR_SERIAL"), 0u);
    expectPortForDialoutWithoutModemManager(outcome);
}

// `database` is what an earlier event left behind, `symlinks` the full list expected in order.
struct LaterEventCase {
    const char* name;
    const char* action;
    std::map<std::string, std::string> database;
    std::vector<std::string> symlinks;
};

// Events after the first keep the name from the database and never ask the
// sensor: a program may be using it.
TEST_F(SensorUdevRule, LaterEventsKeepTheNameWithoutAskingTheSensor) {
    // The second case differs from a first plug-in only by its database entry, so it shows that
    // the stored serial number, not the action, keeps the program from running. The third has no
    // entry and shows that a "change" does not ask either.
    const LaterEventCase CASES[] = {
        {"ChangeOfANamedPort",
         "change",
         {{"TARVIK_SENSOR_SERIAL", "S0000030"}},
         {"laser-scanner-0", "laser-scanner/by-serial/S0000030"}},
        {"AddAgainAsUdevadmTriggerSendsIt",
         "add",
         {{"TARVIK_SENSOR_SERIAL", "S0000030"}},
         {"laser-scanner-0", "laser-scanner/by-serial/S0000030"}},
        {"ChangeOfAPortThatGotNoName", "change", {}, {"laser-scanner-0"}},
    };
    for (const LaterEventCase& c : CASES) {
        // A fresh recorder for each case, so a run in one cannot show up in the next.
        RuleProgram program;
        // The path is that of a usual port, but nothing opens it as long as the program is not
        // run.
        udev::DeviceEvent event = sensorPort(c.action, "/dev/ttyACM0");
        event.database = c.database;
        const udev::EventOutcome outcome = udev::applyRules(file_, event, std::ref(program));
        ASSERT_EQ(outcome.error, "") << c.name;
        EXPECT_TRUE(program.run.empty()) << c.name;
        EXPECT_EQ(outcome.symlinks, c.symlinks) << c.name;
        expectPortForDialoutWithoutModemManager(outcome);
    }
}

// The two events differ from an accepted one in a single point each: the vendor for the first, the
// action for the second.
TEST_F(SensorUdevRule, LeavesOtherPortsAndARemovedSensorAlone) {
    RuleProgram program;
    udev::DeviceEvent modem = sensorPort("add", "/dev/ttyACM0");
    // With another vendor the ATTRS match fails, which must end each rule before it runs a program
    // or sets anything.
    modem.parentAttributes["idVendor"] = "1d6b";
    udev::EventOutcome outcome = udev::applyRules(file_, modem, std::ref(program));
    EXPECT_TRUE(program.run.empty());
    EXPECT_TRUE(outcome.symlinks.empty());
    EXPECT_EQ(outcome.group, "");

    udev::DeviceEvent removed = sensorPort("remove", "/dev/ttyACM0");
    // The stored serial number is given on purpose: the expected list below has no link by serial
    // number, so an entry in the database must not bring one back on "remove".
    removed.database = {{"TARVIK_SENSOR_SERIAL", "S0000030"}};
    outcome = udev::applyRules(file_, removed, std::ref(program));
    EXPECT_TRUE(program.run.empty()) << "asked a sensor that has gone";
    EXPECT_EQ(outcome.symlinks, std::vector<std::string>{"laser-scanner-0"});
}

}  // namespace
