// SPDX-License-Identifier: Apache-2.0
#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <utility>

#include "DeviceArgument.h"
#include "NumberText.h"

namespace qrk::programs {

namespace {

// The name has no dashes, so CLI11 takes it as a positional; parse() compares against it to keep
// operands out of given_.
constexpr char OPERANDS[] = "operands";

bool isHelp(const std::string& argument) {
    return argument == "--help" || argument == "-h";
}

std::string secondsWanted(double lowest, double highest) {
    return "seconds from " + boundText(lowest) + " to " + boundText(highest) + ", e.g. 10 or 2.5";
}

// CLI11's "--duration: 1 required S missing" and the like, as ours.
std::string parseErrorText(const CLI::ParseError& error) {
    const std::string text = error.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // Only the part before the first colon is kept, so the example above becomes "--duration
        // needs a value".
        return text.substr(0, text.find(':')) + " needs a value";
    }
    return text;
}

// The first argument CLI11 did not take, as an error.
std::string extraText(const std::string& argument) {
    // A lone "-" counts as an argument, not an option; for "--verbose=3" only "--verbose" is
    // named.
    if (argument.size() > 1 && argument[0] == '-') {
        return "unknown option " + argument.substr(0, argument.find('='));
    }
    return "unexpected argument '" + argument + "'";
}

// "-o,--output" -> "--output", the name the errors and given() use.
std::string longName(const std::string& names) {
    // With "-o,--output", dashes is 3 and no comma follows, so the count stays huge and substr
    // runs to the end. Names without a long form come back whole.
    const std::size_t dashes = names.find("--");
    return dashes == std::string::npos ? names
                                       : names.substr(dashes, names.find(',', dashes) - dashes);
}

CommandLine::Reader secondsReader(const std::string& names, double lowest, double highest,
                                  std::function<void(std::chrono::milliseconds)> store) {
    // The reader runs later, inside parse(), so it owns copies of the name, the bounds and store.
    // The bounds are tested before rounding, both ends included, and store is not called for a bad
    // value.
    return [name = longName(names), lowest, highest,
            store = std::move(store)](const std::string& value) -> std::string {
        std::optional<double> seconds = numberOf(value);
        if (!seconds || *seconds < lowest || *seconds > highest) {
            return badValue(name, value, secondsWanted(lowest, highest));
        }
        store(roundedMilliseconds(*seconds));
        return {};
    };
}

}  // namespace

std::string badValue(const std::string& name, const std::string& value, const std::string& what) {
    return name + " '" + value + "': expected " + what;
}

CommandLine::CommandLine() : app_(std::make_unique<CLI::App>()) {
    app_->set_help_flag();  // the programs write their own --help
    app_->allow_extras();   // reported as ours, in parse()
}

// Defined here because the header only forward-declares CLI::App, and unique_ptr needs the
// complete type to delete it.
CommandLine::~CommandLine() = default;

// CLI11 keeps the reference and writes through it while parsing, so the variable must outlive
// parse(). The same holds for the other methods that take `into`.
void CommandLine::flag(const std::string& names, bool& into) {
    app_->add_flag(names, into);
}

void CommandLine::flag(const std::string& names, std::function<void()> given) {
    app_->add_flag_callback(names, std::move(given));
}

void CommandLine::option(const std::string& names, Reader read, bool repeatable) {
    app_->add_option(names)
        ->each([this, read = std::move(read)](const std::string& value) {
            std::string error = read(value);
            // A reader's error does not stop CLI11. The first one is kept here, and parse()
            // reports it only when CLI11 raised no error and left no extra argument.
            if (firstError_.empty()) {
                firstError_ = std::move(error);
            }
        })
        ->multi_option_policy(repeatable ? CLI::MultiOptionPolicy::TakeAll
                                         : CLI::MultiOptionPolicy::TakeLast);
}

void CommandLine::text(const std::string& names, std::string& into) {
    option(names, [&into, name = longName(names)](const std::string& value) -> std::string {
        if (value.empty()) {
            return name + ": expected a value, got an empty one";
        }
        into = value;
        return {};
    });
}

// The optional lets a caller tell "not given" from any time; the overload below leaves the
// caller's preset value in place instead.
void CommandLine::seconds(const std::string& names, std::optional<std::chrono::milliseconds>& into,
                          double lowest, double highest) {
    option(names, secondsReader(names, lowest, highest,
                                [&into](std::chrono::milliseconds time) { into = time; }));
}

void CommandLine::seconds(const std::string& names, std::chrono::milliseconds& into, double lowest,
                          double highest) {
    option(names, secondsReader(names, lowest, highest,
                                [&into](std::chrono::milliseconds time) { into = time; }));
}

void CommandLine::number(const std::string& names, double& into, double lowest, double highest,
                         const std::string& what) {
    // Unlike seconds(), this stores the number unrounded; a value outside the bounds leaves `into`
    // untouched.
    option(names,
           [&into, name = longName(names), lowest, highest,
            what](const std::string& value) -> std::string {
               std::optional<double> number = numberOf(value);
               if (!number || *number < lowest || *number > highest) {
                   return badValue(name, value, what);
               }
               into = *number;
               return {};
           });
}

void CommandLine::operands(std::vector<std::string>& into) {
    app_->add_option(OPERANDS, into);
}

// Only notes where the answer goes; parse() chooses the device once the operands are known. The
// urgDevice pointer is kept, not the text, so it must stay valid until then. Use this or
// operands(), not both: they register the same name.
void CommandLine::device(std::string& into, const char* urgDevice) {
    device_ = &into;
    urgDevice_ = urgDevice;
    operands(deviceOperands_);
}

// CLI11 is not told of this option. parse() finds it by exact match, so "NAME=value" does not
// start the rest.
void CommandLine::rest(const std::string& name, std::vector<std::string>& into) {
    restName_ = name;
    rest_ = &into;
}

ParsedCommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    auto end = arguments.end();
    if (rest_ != nullptr) {
        // Cutting here hides the tail from both the help search and CLI11. For "--force --exec cmd
        // --help", `end` stops at "--exec" and the rest is "cmd", "--help".
        end = std::find(arguments.begin(), arguments.end(), restName_);
        if (end != arguments.end()) {
            rest_->assign(end + 1, arguments.end());
            given_.push_back(restName_);
        }
    }
    // After "--" a word is an operand, so a "-h" there does not ask for help.
    const auto optionsEnd = std::find(arguments.begin(), end, "--");
    if (std::any_of(arguments.begin(), optionsEnd, isHelp)) {
        parsed.help = true;
        // Returning before CLI11 runs means no reader is called, so a bad value beside --help goes
        // unreported.
        return parsed;
    }
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(std::make_reverse_iterator(end),
                                      std::make_reverse_iterator(arguments.begin()));
    try {
        app_->parse(reversed);
    } catch (const CLI::ParseError& error) {
        parsed.error = parseErrorText(error);
        return parsed;
    }
    // allow_extras() makes CLI11 collect what it does not know instead of throwing; only the first
    // such argument is reported.
    const std::vector<std::string> extras = app_->remaining();
    if (!extras.empty()) {
        parsed.error = extraText(extras.front());
        return parsed;
    }
    std::vector<std::string> named;
    // parse_order() holds an option once for each time it was given, which is how repeats reach
    // given_.
    for (const CLI::Option* option : app_->parse_order()) {
        if (option->get_name() != OPERANDS) {
            named.push_back(option->get_name());
        }
    }
    // given_ may already hold the rest option, which stands after all the others, so the named
    // ones go in front: "--force --exec cmd" gives "--force", "--exec".
    given_.insert(given_.begin(), named.begin(), named.end());
    parsed.error = firstError_;
    // The device is resolved last, and only when nothing else failed. If the choice itself fails,
    // *device_ becomes empty, so callers must check the error before using it.
    if (parsed.error.empty() && device_ != nullptr) {
        DeviceArgument chosen = deviceArgument(deviceOperands_, urgDevice_);
        parsed.error = std::move(chosen.error);
        *device_ = std::move(chosen.device);
    }
    return parsed;
}

// Compares with the dashes included: an option declared "-o,--output" and given as "-o" is found
// only as "--output".
bool CommandLine::given(const std::string& longName) const {
    return std::find(given_.begin(), given_.end(), longName) != given_.end();
}

std::vector<std::string> CommandLine::givenInOrder() const {
    return given_;
}

}  // namespace qrk::programs
