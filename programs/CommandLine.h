// SPDX-License-Identifier: Apache-2.0
#pragma once

// The one command-line layer of the programs (urg-sim, urg-info, urg-record):
// options are declared with what reads their value, and every program reads
// them by the same rules:
// - an option's value follows it or an '=' ("--duration 10",
//   "--duration=10"; a short one also "-oFILE"); given twice, the last wins
//   (an option declared repeatable takes each);
// - numbers are read as NumberText.h says, times in seconds to the
//   millisecond within the bounds below;
// - --help (or -h) wins over everything else;
// - an error is one line: "unknown option --verbose", "--duration needs a
//   value", "--duration '0': expected seconds from 0.001 to 31622400, e.g. 10
//   or 2.5", or the text an option's reader gave.
// Built on CLI11; the programs write their own --help texts.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace qrk::programs {

// The bounds of every option in seconds, unless it says otherwise: times are
// kept to the millisecond; a year and a day is enough for a soak test and
// far from any overflow of the clocks' ticks.
constexpr double SHORTEST_SECONDS = 0.001;
constexpr double LONGEST_SECONDS = 366.0 * 24 * 60 * 60;

// "--NAME 'VALUE': expected WHAT", the shape of every bad value's error.
std::string badValue(const std::string& name, const std::string& value, const std::string& what);

// What parse() found.
struct ParsedCommandLine {
    bool help = false;  // --help or -h: nothing else was read
    std::string error;  // one line; empty when every argument was good
};

class CommandLine {
  public:
    // Reads one value of an option: empty when it is good, else the error's one line.
    using Reader = std::function<std::string(const std::string& value)>;

    CommandLine();
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // `names`: the long name, or a short and a long one ("-f,--force").
    void flag(const std::string& names, bool& into);
    void flag(const std::string& names, std::function<void()> given);
    // An option with a value; `repeatable`: each one given is read, in order.
    void option(const std::string& names, Reader read, bool repeatable = false);
    // A value taken as it is, never empty.
    void text(const std::string& names, std::string& into);
    // Seconds from `lowest` to `highest`, kept to the millisecond.
    void seconds(const std::string& names, std::optional<std::chrono::milliseconds>& into,
                 double lowest = SHORTEST_SECONDS, double highest = LONGEST_SECONDS);
    void seconds(const std::string& names, std::chrono::milliseconds& into,
                 double lowest = SHORTEST_SECONDS, double highest = LONGEST_SECONDS);
    // A number from `lowest` to `highest`; `what` ends the error's text
    // ("parts per million from -500 to 500, e.g. 50 or -12.5").
    void number(const std::string& names, double& into, double lowest, double highest,
                const std::string& what);
    // The arguments that are no option (a device), in order. Without it, such
    // an argument is an error.
    void operands(std::vector<std::string>& into);
    // The device a program asks (DeviceArgument.h): the one argument that is
    // no option, else `urgDevice` (URG_DEVICE's value; null or empty when it
    // is not set), else /dev/ttyACM0; parse() says what is wrong with them.
    void device(std::string& into, const char* urgDevice);
    // An option that takes every argument after it, whatever they are
    // (urg-sim --exec CMD ARGS...); none of them is read as an option.
    void rest(const std::string& name, std::vector<std::string>& into);

    // Reads the arguments after the program's name; once only.
    ParsedCommandLine parse(const std::vector<std::string>& arguments);

    // Whether the option of this long name was given; all given, in order
    // and by their long names (repeated ones as often as given).
    bool given(const std::string& longName) const;
    std::vector<std::string> givenInOrder() const;

  private:
    std::unique_ptr<CLI::App> app_;
    std::string firstError_;  // of the readers, in the order the options are declared
    std::string restName_;
    std::vector<std::string>* rest_ = nullptr;
    std::vector<std::string> given_;
    std::string* device_ = nullptr;
    const char* urgDevice_ = nullptr;
    std::vector<std::string> deviceOperands_;
};

}  // namespace qrk::programs
