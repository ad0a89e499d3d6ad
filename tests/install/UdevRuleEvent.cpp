// SPDX-License-Identifier: Apache-2.0
#include "UdevRuleEvent.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace udev {

namespace {

// Matches tried before PROGRAM, whose order among themselves does not matter.
const char* const PLAIN_MATCHES[] = {"ACTION", "KERNEL", "SUBSYSTEM", "ENV", "ATTRS"};
// ENV stands in both lists, so the operator decides whether apply() tests the property or sets it.
const char* const ASSIGNMENTS[] = {"ENV", "GROUP", "MODE", "SYMLINK"};
// What udev leaves as it is in a device link; every other byte becomes '_'.
constexpr char LINK_CHARS[] = "#+-.:=@_/ ";

bool isOneOf(const std::string& key, const char* const* begin, const char* const* end) {
    return std::find(begin, end, key) != end;
}

// PROGRAM and IMPORT count as matches whatever their operator, because `PROGRAM="..."` tests how a
// run ends. For the other keys the operator decides: `ENV{X}=="1"` is a match, `ENV{X}="1"` an
// assignment.
bool isMatch(const RuleField& field) {
    return field.op == "==" || field.op == "!=" || field.key == "PROGRAM" || field.key == "IMPORT";
}

// udev's patterns: shell globs, and "|" between alternatives.
bool globMatches(const std::string& pattern, const std::string& value) {
    // "add|change" is tried as "add", then as "change"; the first alternative that fits settles
    // it. With fnmatch's flags at 0, `*` also covers slashes and leading dots.
    std::istringstream alternatives(pattern);
    for (std::string alternative; std::getline(alternatives, alternative, '|');) {
        if (fnmatch(alternative.c_str(), value.c_str(), 0) == 0) {
            return true;
        }
    }
    return false;
}

// Carries one device event through the rules. A single object must serve all rules of the event,
// because the properties in outcome_ and the last program output in result_ pass from one rule to
// the next.
class Event {
  public:
    // Keeps references to all three arguments, so they must outlive the object; the outcome is
    // filled in place.
    Event(const DeviceEvent& device, const ProgramRunner& runProgram, EventOutcome& outcome)
        : device_(device), runProgram_(runProgram), outcome_(outcome) {}

    void apply(const Rule& rule) {
        // This pass comes before any that has an effect, so a refused rule runs no program and
        // sets no property, not even from its fields ahead of the unknown key.
        for (const RuleField& field : rule.fields) {
            const bool known =
                isMatch(field)
                    ? isOneOf(field.key, std::begin(PLAIN_MATCHES), std::end(PLAIN_MATCHES)) ||
                          field.key == "PROGRAM" ||
                          (field.key == "IMPORT" && field.attribute == "db")
                    : isOneOf(field.key, std::begin(ASSIGNMENTS), std::end(ASSIGNMENTS));
            if (!known) {
                outcome_.error = "line " + std::to_string(rule.lineNumber) + ": " + field.key +
                                 " is not modelled here";
                return;
            }
        }
        // Each kind of match has a pass of its own, so the order of the fields within the rule
        // does not decide when a program runs. These matches come first because they have no side
        // effects.
        for (const RuleField& field : rule.fields) {
            if (isMatch(field) && field.key != "PROGRAM" && field.key != "IMPORT" &&
                !plainMatch(field)) {
                return;
            }
        }
        // Comes after the plain matches, so a rule for another device imports nothing, and before
        // PROGRAM, so a failed import saves the run and an imported property can stand in the
        // command line.
        for (const RuleField& field : rule.fields) {
            if (field.key == "IMPORT" && !importFromDatabase(field)) {
                return;
            }
        }
        for (const RuleField& field : rule.fields) {
            if (field.key == "PROGRAM" && !program(field)) {
                return;
            }
        }
        // Reached when every match has held. Assignments run in field order, so a SYMLINK can use
        // an ENV value set earlier in the same rule.
        for (const RuleField& field : rule.fields) {
            if (!isMatch(field)) {
                assign(field);
            }
        }
    }

  private:
    bool plainMatch(const RuleField& field) const {
        std::optional<std::string> value;
        if (field.key == "ACTION") {
            value = device_.action;
        } else if (field.key == "KERNEL") {
            value = device_.kernel;
        } else if (field.key == "SUBSYSTEM") {
            value = device_.subsystem;
        } else if (field.key == "ENV") {
            // Looks at the properties gathered so far in this event, including those set by
            // earlier rules. What the database holds is not seen here until an IMPORT{db} has
            // copied it. A property that is not set reads as empty.
            auto property = outcome_.properties.find(field.attribute);
            value = property == outcome_.properties.end() ? "" : property->second;
        } else {
            auto attribute = device_.parentAttributes.find(field.attribute);
            if (attribute == device_.parentAttributes.end()) {
                return false;  // no device above has it, whatever the operator
            }
            value = attribute->second;
        }
        // The glob result is compared with the wanted one: for "!=" the right side is false, so
        // the match holds when the glob does not fit.
        return globMatches(substituted(field.value), *value) == (field.op != "!=");
    }

    // With "!=" the field holds when the database lacks the property. If the property is there, it
    // is copied all the same before the field fails, so this rule ends but later rules can read
    // the value.
    bool importFromDatabase(const RuleField& field) {
        auto stored = device_.database.find(field.value);
        if (stored == device_.database.end()) {
            return field.op == "!=";
        }
        outcome_.properties[stored->first] = stored->second;
        return field.op != "!=";
    }

    bool program(const RuleField& field) {
        const std::string commandLine = substituted(field.value);
        // Recorded before the run, so a program that fails is listed too.
        outcome_.programsRun.push_back(commandLine);
        std::istringstream words(commandLine);
        std::vector<std::string> argv;
        for (std::string word; words >> word;) {
            argv.push_back(word);
        }
        // The runner gets separate words, not a shell line; quotes in the command line do not
        // group words.
        std::optional<std::string> output = runProgram_(argv);
        if (output) {
            // udev keeps the output without its last line end.
            while (!output->empty() && output->back() == '\n') {
                output->pop_back();
            }
            result_ = *output;
        }
        // "=" and "==" hold when the program succeeded, "!=" when it failed.
        return output.has_value() == (field.op != "!=");
    }

    void assign(const RuleField& field) {
        const std::string value = substituted(field.value);
        if (field.key == "ENV") {
            outcome_.properties[field.attribute] = value;
        } else if (field.key == "GROUP") {
            outcome_.group = value;
        } else if (field.key == "MODE") {
            outcome_.mode = value;
        } else {
            std::string links = value;
            // The space is among the kept characters, so it survives to part the links below,
            // while a tab or line end becomes '_' and parts nothing. "a b*c" gives the two links
            // "a" and "b_c".
            for (char& byte : links) {
                const bool kept = std::isalnum(static_cast<unsigned char>(byte)) ||
                                  std::string(LINK_CHARS).find(byte) != std::string::npos;
                byte = kept ? byte : '_';
            }
            // Spaces part several links.
            std::istringstream each(links);
            for (std::string link; each >> link;) {
                outcome_.symlinks.push_back(link);
            }
        }
    }

    // The kernel name's number: its trailing digits.
    std::string kernelNumber() const {
        // For "ttyACM0" the last character that is no digit is at 5, so the number starts at 6 and
        // is "0". Without trailing digits the result is empty. For a name of digits alone, npos +
        // 1 wraps to 0 and the whole name is returned.
        const std::size_t digits = device_.kernel.find_last_not_of("0123456789") + 1;
        return device_.kernel.substr(digits);
    }

    // Expects values that parseRules() has accepted: it relies on the closing brace of $env{...}
    // being there. Text put in by a substitution is not scanned again, so a '%' in a program's
    // output stays as it is.
    std::string substituted(const std::string& value) const {
        std::string out;
        for (std::size_t at = 0; at < value.size(); ++at) {
            const char mark = value[at];
            if ((mark != '$' && mark != '%') || at + 1 == value.size()) {
                out += mark;
                continue;
            }
            // Both helpers move `at` when they succeed, leaving it on the last character of the
            // name or letter; the loop's own ++at then steps past it. The `||` chains below
            // therefore stop at the first hit.
            auto named = [&](const char* name) {
                const std::size_t length = std::char_traits<char>::length(name);
                if (mark == '$' && value.compare(at + 1, length, name) == 0) {
                    at += length;
                    return true;
                }
                return false;
            };
            auto letter = [&](char c) {
                if (mark == '%' && value[at + 1] == c) {
                    ++at;
                    return true;
                }
                return false;
            };
            // Tested before the names, so "%%k" gives "%k" and not the kernel name.
            if (value[at + 1] == mark) {
                out += mark;
                ++at;
            } else if (named("devnode") || letter('N')) {
                out += device_.devnode;
            } else if (named("kernel") || letter('k')) {
                out += device_.kernel;
            } else if (named("number") || letter('n')) {
                out += kernelNumber();
            } else if (named("result") || letter('c')) {
                out += result_.value_or("");
            } else if (named("env") || letter('E')) {
                // In "$env{X}" `at` is now 3, on the 'v': the brace is at 4, the key starts at 5
                // and `close` is 6, which leaves a key length of 6 - 3 - 2 = 1.
                const std::size_t close = value.find('}', at + 1);
                const std::string key = value.substr(at + 2, close - at - 2);
                auto property = outcome_.properties.find(key);
                out += property == outcome_.properties.end() ? "" : property->second;
                at = close;
            } else {
                out += mark;  // the syntax check has refused any other
            }
        }
        return out;
    }

    // The device stays constant during the event; what changes is in outcome_ and result_.
    const DeviceEvent& device_;
    const ProgramRunner& runProgram_;
    EventOutcome& outcome_;
    // The output of the last PROGRAM that succeeded: udev keeps it for the
    // rest of the event.
    std::optional<std::string> result_;
};

}  // namespace

// Stops at the first rule that is refused. What earlier rules set stays in the outcome, so a
// caller must look at its error before trusting the rest. The error of `rules` is not looked at
// here; check it after parsing.
EventOutcome applyRules(const RuleFile& rules, const DeviceEvent& event,
                        const ProgramRunner& runProgram) {
    EventOutcome outcome;
    Event applying(event, runProgram, outcome);
    for (const Rule& rule : rules.rules) {
        applying.apply(rule);
        if (!outcome.error.empty()) {
            break;
        }
    }
    return outcome;
}

}  // namespace udev
