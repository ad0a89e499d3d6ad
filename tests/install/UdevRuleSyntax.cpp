// SPDX-License-Identifier: Apache-2.0
#include "UdevRuleSyntax.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <sstream>

namespace udev {

namespace {

// Whether a key takes {attribute}. OPTIONAL skips both checks in readField(), so TEST and RUN pass
// with and without one.
enum class AttributeUse { NONE, OPTIONAL, REQUIRED };

// One row of KEYS, which LineParser looks up by name as soon as it has read a key; the row then
// decides which attribute and operators may follow.
struct KeySyntax {
    const char* name;
    AttributeUse attribute;
    std::vector<std::string> operators;
};

// These lists must stay above KEYS. Objects at namespace scope in one source file are initialised
// from top to bottom, and each row of KEYS copies its list, so a list defined further down would
// still be unconstructed when copied.
const std::vector<std::string> MATCH_OPERATORS = {"==", "!="};
// Without "+=" and "-=", for keys that hold a single value: `OWNER+="root"` is a fault.
const std::vector<std::string> SET_OPERATORS = {"=", ":="};
const std::vector<std::string> LIST_OPERATORS = {"=", "+=", "-=", ":="};
// A key with this list can be tested or changed; its operator alone tells which.
const std::vector<std::string> MATCH_OR_LIST_OPERATORS = {"==", "!=", "=", "+=", "-=", ":="};
const std::vector<std::string> MATCH_OR_SET_OPERATORS = {"==", "!=", "=", ":="};
// udev reads "=" as "==" for these matches that run or read something.
const std::vector<std::string> RUN_MATCH_OPERATORS = {"==", "!=", "="};

// The keys of udev's rule syntax that a device rule may use, with the operators udev accepts
// for each; udev rejects the others, or silently reads them as something else.
const KeySyntax KEYS[] = {
    {"ACTION", AttributeUse::NONE, MATCH_OPERATORS},
    {"DEVPATH", AttributeUse::NONE, MATCH_OPERATORS},
    {"KERNEL", AttributeUse::NONE, MATCH_OPERATORS},
    {"KERNELS", AttributeUse::NONE, MATCH_OPERATORS},
    {"SUBSYSTEM", AttributeUse::NONE, MATCH_OPERATORS},
    {"SUBSYSTEMS", AttributeUse::NONE, MATCH_OPERATORS},
    {"DRIVER", AttributeUse::NONE, MATCH_OPERATORS},
    {"DRIVERS", AttributeUse::NONE, MATCH_OPERATORS},
    {"ATTRS", AttributeUse::REQUIRED, MATCH_OPERATORS},
    {"TAGS", AttributeUse::NONE, MATCH_OPERATORS},
    {"TEST", AttributeUse::OPTIONAL, MATCH_OPERATORS},
    {"RESULT", AttributeUse::NONE, MATCH_OPERATORS},
    {"PROGRAM", AttributeUse::NONE, RUN_MATCH_OPERATORS},
    {"IMPORT", AttributeUse::REQUIRED, RUN_MATCH_OPERATORS},
    {"ATTR", AttributeUse::REQUIRED, MATCH_OR_SET_OPERATORS},
    {"ENV", AttributeUse::REQUIRED, MATCH_OR_SET_OPERATORS},
    {"NAME", AttributeUse::NONE, MATCH_OR_SET_OPERATORS},
    {"SYMLINK", AttributeUse::NONE, MATCH_OR_LIST_OPERATORS},
    {"TAG", AttributeUse::NONE, MATCH_OR_LIST_OPERATORS},
    {"OWNER", AttributeUse::NONE, SET_OPERATORS},
    {"GROUP", AttributeUse::NONE, SET_OPERATORS},
    {"MODE", AttributeUse::NONE, SET_OPERATORS},
    {"OPTIONS", AttributeUse::NONE, LIST_OPERATORS},
    {"RUN", AttributeUse::OPTIONAL, LIST_OPERATORS},
    {"GOTO", AttributeUse::NONE, SET_OPERATORS},
    {"LABEL", AttributeUse::NONE, SET_OPERATORS},
};

// Longest first, so "==" is not read as "=" followed by a stray "=".
const char* const OPERATORS_BY_LENGTH[] = {"==", "!=", "+=", "-=", ":=", "="};

// What IMPORT{...} takes a property from.
const char* const IMPORT_SOURCES[] = {"program", "builtin", "file", "db", "cmdline", "parent"};

// udev's substitutions in values: $name (those that take an argument as
// $name{...}) and their one-letter % forms; "$$" and "%%" are the characters.
struct Substitution {
    // Written without the '$', as it is compared with the text after the mark.
    const char* name;
    char letter;  // '\0': no % form
    bool takesArgument;
};
// The rows can stand in any order, since a name counts as found only when no lower-case letter
// follows it.
const Substitution SUBSTITUTIONS[] = {
    {"devnode", 'N', false}, {"attr", 's', true},     {"env", 'E', true},
    {"kernel", 'k', false},  {"number", 'n', false},  {"devpath", 'p', false},
    {"id", 'b', false},      {"driver", '\0', false}, {"major", 'M', false},
    {"minor", 'm', false},   {"result", 'c', false},  {"parent", 'P', false},
    {"name", '\0', false},   {"links", '\0', false},  {"root", 'r', false},
    {"sys", 'S', false},
};

// The first fault of the substitutions in `value`, empty when there is none;
// `usesResult` is set when it reads a PROGRAM's output ($result, %c).
std::string substitutionFault(const std::string& value, bool& usesResult) {
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char mark = value[at];
        // An ordinary character is passed over; a mark as the last character has nothing to
        // introduce and is a fault. Past this test value[at + 1] exists.
        if ((mark != '$' && mark != '%') || at + 1 == value.size()) {
            if (mark == '$' || mark == '%') {
                return std::string("a lone ") + mark + " at the end of \"" + value + "\"";
            }
            continue;
        }
        // A doubled mark is one literal character. Both are skipped, so that the second does not
        // start a substitution: in "%%q" the "q" is plain text.
        if (value[at + 1] == mark) {
            ++at;
            continue;
        }
        const Substitution* found = nullptr;
        std::size_t end = at + 1;
        for (const Substitution& substitution : SUBSTITUTIONS) {
            const std::size_t length = std::char_traits<char>::length(substitution.name);
            // The name must end where the table's name ends: "$kernel-x" is $kernel, while
            // "$kernels" is unknown because a lower-case letter follows. compare() stops at the
            // end of the value, and the size test keeps the look at the following character within
            // it.
            const bool named = mark == '$' &&
                               value.compare(at + 1, length, substitution.name) == 0 &&
                               (at + 1 + length == value.size() ||
                                !std::islower(static_cast<unsigned char>(value[at + 1 + length])));
            if (named || (mark == '%' && value[at + 1] == substitution.letter)) {
                found = &substitution;
                // `end` is the index just after the name or letter, where an argument's brace
                // would stand.
                end = at + 1 + (named ? length : 1);
                break;
            }
        }
        if (found == nullptr) {
            // Shows the mark and one character, as there is no telling where an unknown name ends:
            // "$serial" is reported as "$s".
            return "unknown substitution " + value.substr(at, 2) + " in \"" + value + "\"";
        }
        const bool braces = end < value.size() && value[end] == '{';
        if (found->takesArgument && !braces) {
            return value.substr(at, end - at) + " needs {...} in \"" + value + "\"";
        }
        // A brace is taken as an argument after every substitution, also one that needs none, so
        // it must be closed there too.
        if (braces) {
            const std::size_t close = value.find('}', end);
            if (close == std::string::npos) {
                return value.substr(at, end - at) + "{ is not closed in \"" + value + "\"";
            }
            end = close + 1;
        }
        // Added to, not overwritten, because ruleFault() passes the same flag for all fields of a
        // rule. $result and %c share one row, so testing the letter covers both forms.
        usesResult = usesResult || found->letter == 'c';
        // The loop's ++at then lands on `end`. For "%E{X}-" the closing brace is at 4 and `end` is
        // 5; `at` becomes 4 and the scan goes on at the '-'.
        at = end - 1;
    }
    return "";
}

// The first fault of a whole rule: what its pairs say together.
std::string ruleFault(const Rule& rule) {
    bool usesResult = false;
    // All fields are gone through before the PROGRAM checks, so that usesResult is complete
    // whichever side of PROGRAM its reader stands on.
    for (const RuleField& field : rule.fields) {
        std::string fault = substitutionFault(field.value, usesResult);
        if (!fault.empty()) {
            return field.key + ": " + fault;
        }
        // The key table can only demand that IMPORT has an attribute; which words are allowed
        // there is checked here.
        if (field.key == "IMPORT" && std::find(std::begin(IMPORT_SOURCES), std::end(IMPORT_SOURCES),
                                               field.attribute) == std::end(IMPORT_SOURCES)) {
            return "IMPORT{" + field.attribute + "} is no source udev imports from";
        }
    }
    const RuleField* program = rule.find("PROGRAM");
    // rfind with position 0 looks at the start alone, so this asks whether the value begins with
    // '/'. An empty value is refused too.
    if (program != nullptr && program->value.rfind('/', 0) != 0) {
        return "PROGRAM must name its program by an absolute path (udev looks for a bare name "
               "in /usr/lib/udev only)";
    }
    // udev keeps the last PROGRAM's output for the rest of the event, but a
    // rule that reads it without running one reads what another rule left.
    if (usesResult && program == nullptr) {
        return "%c or $result without a PROGRAM in the same rule";
    }
    return "";
}

// Compares whole names and respects case. The pointer leads into the constant table, so it stays
// valid and needs no release; null means an unknown key.
const KeySyntax* findKey(const std::string& name) {
    for (const KeySyntax& syntax : KEYS) {
        if (name == syntax.name) {
            return &syntax;
        }
    }
    return nullptr;
}

// "0660" and "660" pass; "0668" fails for its 8 and "rw" for its length. A substitution such as
// "%c" is refused as well, since the text is checked as written.
bool isOctalMode(const std::string& value) {
    const std::size_t MIN_DIGITS = 3;
    const std::size_t MAX_DIGITS = 4;
    return value.size() >= MIN_DIGITS && value.size() <= MAX_DIGITS &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '7'; });
}

// Reads the pairs of one logical line; returns the fault, empty when there is none.
class LineParser {
  public:
    // Keeps a reference, so the line must outlive the parser; parseRules() uses the parser within
    // one statement.
    explicit LineParser(const std::string& line) : line_(line) {}

    // Goes round once per pair and appends to rule.fields. On a fault the rule keeps the pairs
    // read before it, so the caller must drop it. The line must hold at least one pair: blank
    // lines have to be filtered out beforehand.
    std::string parse(Rule& rule) {
        for (;;) {
            skipSpaces();
            RuleField field;
            std::string fault = readField(field);
            if (!fault.empty()) {
                return fault;
            }
            rule.fields.push_back(field);
            skipSpaces();
            // The line may end only here, after a complete pair. After a comma the loop goes back
            // to readField(), which is why a trailing comma is reported as a missing key.
            if (at_ == line_.size()) {
                return "";
            }
            if (line_[at_] != ',') {
                return "expected a comma after " + field.key + ", found '" + line_.substr(at_) +
                       "'";
            }
            ++at_;
        }
    }

  private:
    void skipSpaces() {
        while (at_ < line_.size() && std::isspace(static_cast<unsigned char>(line_[at_]))) {
            ++at_;
        }
    }

    // Reads key, {attribute}, operator and value in this order, moving at_ past each part. The
    // parts must touch, as spaces are skipped only between pairs. Returns the first fault and
    // leaves at_ wherever it was found.
    std::string readField(RuleField& field) {
        const std::size_t keyStart = at_;
        // Only capitals and '_' belong to a key, so "subsystem" yields an empty key and is
        // reported as such, not as an unknown one.
        while (at_ < line_.size() &&
               (std::isupper(static_cast<unsigned char>(line_[at_])) || line_[at_] == '_')) {
            ++at_;
        }
        field.key = line_.substr(keyStart, at_ - keyStart);
        if (field.key.empty()) {
            return "expected a key, found '" + line_.substr(at_) + "'";
        }
        const KeySyntax* syntax = findKey(field.key);
        if (syntax == nullptr) {
            return "unknown key " + field.key;
        }
        if (at_ < line_.size() && line_[at_] == '{') {
            const std::size_t close = line_.find('}', at_);
            if (close == std::string::npos) {
                return field.key + "{ is not closed";
            }
            field.attribute = line_.substr(at_ + 1, close - at_ - 1);
            at_ = close + 1;
        }
        // Checked ahead of the operator, so `PROGRAM{x}="..."` is reported for its attribute.
        if (syntax->attribute == AttributeUse::NONE && !field.attribute.empty()) {
            return field.key + " takes no {attribute}";
        }
        if (syntax->attribute == AttributeUse::REQUIRED && field.attribute.empty()) {
            return field.key + " needs an {attribute}";
        }
        for (const char* op : OPERATORS_BY_LENGTH) {
            // at_ can equal the line's size here, when the line ends after the key. compare()
            // accepts that position and finds no operator, which leads to the fault below.
            if (line_.compare(at_, std::char_traits<char>::length(op), op) == 0) {
                field.op = op;
                break;
            }
        }
        if (field.op.empty()) {
            return "expected an operator after " + field.key;
        }
        // The operator is read first and judged afterwards, so `GROUP==` is reported as a wrong
        // operator and not as a missing one.
        at_ += field.op.size();
        const std::vector<std::string>& allowed = syntax->operators;
        if (std::find(allowed.begin(), allowed.end(), field.op) == allowed.end()) {
            return "operator " + field.op + " is not valid for " + field.key;
        }
        std::string fault = readValue(field);
        // The mode is judged only when the value was read to its closing quote, so that the
        // earlier fault is the one reported.
        if (fault.empty() && field.key == "MODE" && !isOctalMode(field.value)) {
            fault = "MODE \"" + field.value + "\" is not an octal mode";
        }
        return fault;
    }

    std::string readValue(RuleField& field) {
        if (at_ >= line_.size() || line_[at_] != '"') {
            return "the value of " + field.key + " is not in double quotes";
        }
        for (++at_; at_ < line_.size(); ++at_) {
            // The backslash is dropped and the next character taken without a look at what it is,
            // so `a\"b` gives `a"b` and the quote does not end the value.
            if (line_[at_] == '\\' && at_ + 1 < line_.size()) {
                field.value += line_[++at_];
            } else if (line_[at_] == '"') {
                // Steps past the closing quote, so parse() goes on at the comma, the spaces or the
                // end of the line.
                ++at_;
                return "";
            } else {
                field.value += line_[at_];
            }
        }
        return "the value of " + field.key + " has no closing quote";
    }

    const std::string& line_;
    std::size_t at_ = 0;
};

}  // namespace

// The attribute must be equal too: find("ENV") does not find ENV{X}. The operator plays no part,
// so a match and an assignment of the same key are not told apart and the first wins. The pointer
// leads into `fields` and is void once that vector changes.
const RuleField* Rule::find(const std::string& key, const std::string& attribute) const {
    for (const RuleField& field : fields) {
        if (field.key == key && field.attribute == attribute) {
            return &field;
        }
    }
    return nullptr;
}

bool Rule::matches() const {
    return std::any_of(fields.begin(), fields.end(),
                       [](const RuleField& f) { return f.op == "==" || f.op == "!="; });
}

// Joins continued lines into one logical line and parses that. Stops at the first fault, so when
// `error` is set, `rules` holds just the rules before it.
RuleFile parseRules(const std::string& text) {
    RuleFile file;
    std::istringstream lines(text);
    std::string physical;
    std::string logical;
    int lineNumber = 0;
    int ruleStart = 0;
    while (std::getline(lines, physical)) {
        ++lineNumber;
        if (logical.empty()) {
            ruleStart = lineNumber;
        }
        const bool continues = !physical.empty() && physical.back() == '\\';
        // The backslash goes and nothing takes its place; leading spaces of the next line stay and
        // are skipped between pairs.
        logical += continues ? physical.substr(0, physical.size() - 1) : physical;
        if (continues) {
            continue;
        }
        const std::size_t first = logical.find_first_not_of(" \t");
        if (first != std::string::npos && logical[first] != '#') {
            Rule rule;
            rule.lineNumber = ruleStart;
            std::string fault = LineParser(logical).parse(rule);
            if (fault.empty()) {
                // The whole-rule checks need all fields, so they wait until the line has parsed.
                fault = ruleFault(rule);
            }
            if (!fault.empty()) {
                file.error = "line " + std::to_string(ruleStart) + ": " + fault;
                return file;
            }
            file.rules.push_back(rule);
        }
        // Also needed after comments and blank lines, or their text would be put before the next
        // rule.
        logical.clear();
    }
    // After a line without a backslash `logical` has been cleared, so text left here means that
    // the last line asked for a continuation.
    if (!logical.empty()) {
        file.error = "line " + std::to_string(ruleStart) + ": continued past the end of the file";
    }
    return file;
}

}  // namespace udev
