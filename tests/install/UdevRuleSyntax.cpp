#include "UdevRuleSyntax.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace udev {

namespace {

enum class AttributeUse { NONE, OPTIONAL, REQUIRED };

struct KeySyntax {
    const char* name;
    AttributeUse attribute;
    std::vector<std::string> operators;
};

const std::vector<std::string> MATCH_OPERATORS = {"==", "!="};
const std::vector<std::string> SET_OPERATORS = {"=", ":="};
const std::vector<std::string> LIST_OPERATORS = {"=", "+=", "-=", ":="};
const std::vector<std::string> MATCH_OR_LIST_OPERATORS = {"==", "!=", "=", "+=", "-=", ":="};
const std::vector<std::string> MATCH_OR_SET_OPERATORS = {"==", "!=", "=", ":="};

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

const KeySyntax* findKey(const std::string& name) {
    for (const KeySyntax& syntax : KEYS) {
        if (name == syntax.name) {
            return &syntax;
        }
    }
    return nullptr;
}

bool isOctalMode(const std::string& value) {
    const std::size_t MIN_DIGITS = 3;
    const std::size_t MAX_DIGITS = 4;
    return value.size() >= MIN_DIGITS && value.size() <= MAX_DIGITS &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '7'; });
}

// Reads the pairs of one logical line; returns the fault, empty when there is none.
class LineParser {
  public:
    explicit LineParser(const std::string& line) : line_(line) {}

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

    std::string readField(RuleField& field) {
        const std::size_t keyStart = at_;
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
        if (syntax->attribute == AttributeUse::NONE && !field.attribute.empty()) {
            return field.key + " takes no {attribute}";
        }
        if (syntax->attribute == AttributeUse::REQUIRED && field.attribute.empty()) {
            return field.key + " needs an {attribute}";
        }
        for (const char* op : OPERATORS_BY_LENGTH) {
            if (line_.compare(at_, std::char_traits<char>::length(op), op) == 0) {
                field.op = op;
                break;
            }
        }
        if (field.op.empty()) {
            return "expected an operator after " + field.key;
        }
        at_ += field.op.size();
        const std::vector<std::string>& allowed = syntax->operators;
        if (std::find(allowed.begin(), allowed.end(), field.op) == allowed.end()) {
            return "operator " + field.op + " is not valid for " + field.key;
        }
        std::string fault = readValue(field);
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
            if (line_[at_] == '\\' && at_ + 1 < line_.size()) {
                field.value += line_[++at_];
            } else if (line_[at_] == '"') {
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
        logical += continues ? physical.substr(0, physical.size() - 1) : physical;
        if (continues) {
            continue;
        }
        const std::size_t first = logical.find_first_not_of(" \t");
        if (first != std::string::npos && logical[first] != '#') {
            Rule rule;
            rule.lineNumber = ruleStart;
            std::string fault = LineParser(logical).parse(rule);
            if (!fault.empty()) {
                file.error = "line " + std::to_string(ruleStart) + ": " + fault;
                return file;
            }
            file.rules.push_back(rule);
        }
        logical.clear();
    }
    if (!logical.empty()) {
        file.error = "line " + std::to_string(ruleStart) + ": continued past the end of the file";
    }
    return file;
}

}  // namespace udev
