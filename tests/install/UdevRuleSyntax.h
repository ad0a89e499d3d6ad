// SPDX-License-Identifier: Apache-2.0
#pragma once

// A checker for the syntax of udev rule files, as strict as udev itself on the keys a
// device-permission rule uses. Debian 12's udevadm cannot verify a file, so the tests
// parse the rule themselves.

#include <string>
#include <vector>

namespace udev {

// One KEY{attribute}OP"value" pair of a rule; attribute is empty when the key takes none.
struct RuleField {
    std::string key;
    std::string attribute;
    std::string op;  // one of == != = += -= :=
    std::string value;
};

// One rule: the pairs of one logical line, in their order. lineNumber counts from 1 and is
// the line on which the rule starts.
struct Rule {
    int lineNumber = 0;
    std::vector<RuleField> fields;

    // The first field with this key and attribute, or null.
    const RuleField* find(const std::string& key, const std::string& attribute = "") const;
    bool matches() const;  // true when at least one field is a match (== or !=)
};

// The rules of a file, or the first fault found: "line N: <what is wrong>". error is empty
// when the whole text parsed.
struct RuleFile {
    std::vector<Rule> rules;
    std::string error;
};

// Parses the text of a rules file: comments (#) and blank lines skipped, a backslash at the
// end of a line continues it, pairs separated by commas. Checks each key against the keys
// udev knows, whether it takes an attribute, the operators it accepts, and MODE's octal value;
// every $name and %x substitution in the values against udev's; IMPORT's source; that
// PROGRAM names its program by an absolute path, as udev needs. Stricter than udev in one
// way: a rule that reads a PROGRAM's output (%c, $result) must run that PROGRAM itself.
RuleFile parseRules(const std::string& text);

}  // namespace udev
