// SPDX-License-Identifier: Apache-2.0
#include "SimOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

#include "CommandLine.h"
#include "NumberText.h"
#include "ScanDepartures.h"
#include "ScipCodec.h"
#include "SensorClock.h"
#include "SensorModel.h"

namespace qrk::sim {

namespace {

// The options of a recording's playback, and those a recording makes senseless.
const char* const PLAYBACK_OPTIONS[] = {"--speed", "--start", "--loop"};
// Each name has to be spelled as declareOptions declares it, because wasGiven compares whole
// names. This list is read once the file behind --replay is known to be a recording, in
// checkReplayKind.
const char* const SIMULATION_OPTIONS[] = {"--model", "--clock-offset", "--clock-drift",
                                          "--truth-log"};

// The top of TCP's 16-bit port numbers. Port 0 is accepted too and asks the system for a free one.
constexpr int LARGEST_PORT = 65535;
// The port range is written out here as text, so it has to change together with LARGEST_PORT.
const char* const TCP_FORMS =
    "expected [HOST:]PORT with PORT from 0 to 65535, e.g. 10940, "
    "127.0.0.1:0 or [::1]:10940";

// Fixes the cause, so a parser supplies just the line for the user. The result converts to
// whichever SimResult the caller returns.
SimFailed badOption(std::string text) {
    return failed(SimFailure::BadOption, std::move(text));
}

// Splits the text by its form: brackets first, then the last colon, and with neither the whole
// text is the port and the host stays 127.0.0.1. For "[::1]:10940" the "]:" is found at 4, so the
// host is the 3 characters from 1, "::1", and the port starts at 6.
SimResult<TcpEndpoint> parseTcp(const std::string& text) {
    TcpEndpoint endpoint;
    std::string port = text;
    if (text.rfind('[', 0) == 0) {
        std::size_t close = text.find("]:");
        // Position 1 means "[]:", an empty host. An address without a port, such as "[::1]", has
        // no "]:" and is refused here as well.
        if (close == std::string::npos || close == 1) {
            return badOption("--tcp '" + text + "': " + TCP_FORMS);
        }
        endpoint.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        endpoint.host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // A bare "::1" splits at its last colon into host ":" and port "1". The colon left in the
        // host gives it away; without this test the end of an IPv6 address would pass for a port.
        // ":10940" is refused too and does not fall back to the default host.
        if (endpoint.host.empty() || endpoint.host.find(':') != std::string::npos) {
            return badOption("--tcp '" + text + "': " + TCP_FORMS +
                             " (an IPv6 address goes in brackets)");
        }
    }
    // from_chars stops at the first character that is no digit, so "10940x" is caught by comparing
    // `end`. It does read a minus sign, which is why the range test also looks below 0.
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), endpoint.port);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
        endpoint.port < 0 || endpoint.port > LARGEST_PORT) {
        return badOption("--tcp '" + text + "': " + TCP_FORMS);
    }
    return endpoint;
}

// Checks that the rate is one SCIP names. Whether the model has it waits for checkModelBitRate,
// since --model may come later on the command line.
SimResult<long> parseBitRate(const std::string& text) {
    long rate = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (error != std::errc() || end != text.data() + text.size() || !scip::isBitRate(rate)) {
        const std::vector<long> rates(std::begin(scip::BIT_RATES_BPS),
                                      std::end(scip::BIT_RATES_BPS));
        return badOption("--bit-rate '" + text + "': expected " + scip::listText(rates));
    }
    return rate;
}

SimResult<std::uint64_t> parseSeed(const std::string& text) {
    std::optional<std::uint64_t> seed = programs::unsignedNumberOf(text);
    if (!seed) {
        return badOption(
            programs::badValue("--seed", text, "a whole number from 0 to 18446744073709551615"));
    }
    return *seed;
}

// The modulo itself is refused because the clock has wrapped to 0 by then; hence the -1 in the
// message.
SimResult<std::chrono::milliseconds> parseClockOffset(const std::string& text) {
    std::optional<long long> offsetMs = programs::wholeNumberOf(text);
    if (!offsetMs || *offsetMs < 0 || *offsetMs >= scip::TIMESTAMP_MODULO_MS) {
        return badOption("--clock-offset '" + text +
                         "': expected a whole number of milliseconds from 0 to " +
                         std::to_string(scip::TIMESTAMP_MODULO_MS - 1) +
                         ", what the sensor's 24-bit clock can read");
    }
    return std::chrono::milliseconds(*offsetMs);
}

SimResult<double> parseClockDrift(const std::string& text) {
    // The whole-number copy is for the message; the test below uses the constant itself, and both
    // ends of the range are allowed.
    const long largestPpm = static_cast<long>(SensorClock::LARGEST_DRIFT_PPM);
    std::optional<double> driftPpm = programs::numberOf(text);
    if (!driftPpm || std::abs(*driftPpm) > SensorClock::LARGEST_DRIFT_PPM) {
        return badOption("--clock-drift '" + text + "': expected parts per million from -" +
                         std::to_string(largestPpm) + " to " + std::to_string(largestPpm) +
                         ", e.g. 50 or -12.5");
    }
    return *driftPpm;
}

SimResult<std::chrono::microseconds> parseSendJitter(const std::string& text) {
    constexpr double MICROSECONDS_PER_MS = 1000;
    const long largestMs = static_cast<long>(ScanDepartures::LARGEST_JITTER.count());
    std::optional<double> jitterMs = programs::numberOf(text);
    if (!jitterMs || *jitterMs < 0 || *jitterMs > largestMs) {
        return badOption("--send-jitter '" + text + "': expected milliseconds from 0 to " +
                         std::to_string(largestMs) + ", e.g. 5 or 0.25");
    }
    // Rounds to the nearest microsecond, so 0.25 becomes 250. Plain truncation could lose one
    // where the product lands just under a whole number.
    return std::chrono::microseconds(std::llround(*jitterMs * MICROSECONDS_PER_MS));
}

SimResult<double> parseSpeed(const std::string& text) {
    std::optional<double> speed = programs::numberOf(text);
    if (!speed || *speed < PlaybackOptions::SLOWEST_SPEED ||
        *speed > PlaybackOptions::FASTEST_SPEED) {
        // The bounds are spelled out here and again in the help text, so a change of SLOWEST_SPEED
        // or FASTEST_SPEED needs both edited.
        return badOption("--speed '" + text +
                         "': expected a factor of the recorded pace from 0.01 to 100, e.g. 2 or "
                         "0.5");
    }
    return *speed;
}

SimResult<std::chrono::nanoseconds> parseStart(const std::string& text) {
    constexpr double NANOSECONDS_PER_SECOND = 1e9;
    std::optional<double> startS = programs::numberOf(text);
    // The range has to be tested before the conversion below: llround has no usable result once
    // the nanoseconds pass what a long long holds, at about 9.2e9 seconds. A value in range such
    // as 2.5 becomes 2500000000.
    if (!startS || *startS < 0 || *startS > programs::LONGEST_SECONDS) {
        return badOption(programs::badValue("--start", text,
                                            "seconds into the recording, from 0 to " +
                                                programs::boundText(programs::LONGEST_SECONDS) +
                                                ", e.g. 12 or 2.5"));
    }
    return std::chrono::nanoseconds(std::llround(*startS * NANOSECONDS_PER_SECOND));
}

// Looks at the names typed, not at the values, so "--speed 1" counts as given although 1 is the
// default. The list is empty until parseOptions has filled it after the parse.
bool wasGiven(const SimOptions& options, const char* name) {
    return std::find(options.given.begin(), options.given.end(), name) != options.given.end();
}

// --bit-rate against the rates SS may set on --model's class.
SimResult<Done> checkModelBitRate(const SimOptions& options) {
    // The lookup is dereferenced unchecked: modelClass is either the default or a name that the
    // reader of --model has already looked up.
    const SensorModel model = *sensorModelNamed(options.modelClass);
    if (options.bitRateBps && !model.supportsBitRate(*options.bitRateBps)) {
        const long rate = *options.bitRateBps;
        // Names the classes that do have the rate, so the user can see which --model to choose.
        // The verb in the message follows their number.
        const std::vector<std::string> others = modelClassesWithBitRate(rate);
        return badOption("--bit-rate " + std::to_string(rate) + ": the " + options.modelClass +
                         " has no such rate (" + scip::listText(others, "and") +
                         (others.size() == 1 ? " has " : " have ") + std::to_string(rate) +
                         "; see urg-sim --help)");
    }
    return Done{};
}

// What no single option shows: options that do not go together.
SimResult<Done> checkCombination(const SimOptions& options) {
    // With a --replay file these options are let through here, because a snapshot cannot be told
    // from a recording yet; checkReplayKind decides later. If several are misplaced, the first in
    // the list's order is reported, not the first typed.
    for (const char* name : PLAYBACK_OPTIONS) {
        if (options.replayPath.empty() && wasGiven(options, name)) {
            return badOption(std::string(name) +
                             ": plays a recording; use it with --replay FILE.mcap");
        }
    }
    // A recording's sensor takes any rate: it is not known before the file is read.
    if (options.replayPath.empty()) {
        // With --replay this is put off: checkReplayKind runs the same check once the file turns
        // out to be a snapshot.
        SimResult<Done> rate = checkModelBitRate(options);
        if (!rate.ok()) {
            return rate;
        }
    }
    if (options.tcp && options.bitRateBps) {
        return badOption("--bit-rate: a TCP link has no bit rate; use it without --tcp");
    }
    if (options.tcp && !options.linkPath.empty()) {
        return badOption(
            "--link: names a pseudo-terminal, which --tcp does not make; clients use the "
            "HOST:PORT urg-sim prints");
    }
    return Done{};
}

// A reader of the command line that stores what `parse` makes of a value
// with `store`, or gives its error.
template <typename T, typename Store>
programs::CommandLine::Reader reader(SimResult<T> (*parse)(const std::string&), Store store) {
    // `parse` and `store` are copied into the reader, which outlives this call. An empty text
    // returned means the value was taken, any other text is the error.
    return [parse, store](const std::string& value) -> std::string {
        SimResult<T> parsed = parse(value);
        if (!parsed.ok()) {
            return parsed.detail();
        }
        // Reached with a good value only, so a refused one leaves the option's field as it was.
        store(*parsed);
        return {};
    };
}

// The options of the command line, read into `options`.
void declareOptions(programs::CommandLine& line, SimOptions& options) {
    // The readers declared here keep references to `options`, so it has to stay in place until the
    // command line has been parsed. Refusing unknown names at this point is what lets
    // checkModelBitRate use its lookup without a test.
    line.option("--model", [&options](const std::string& value) -> std::string {
        if (!sensorModelNamed(value)) {
            return programs::badValue("--model", value, scip::listText(modelClasses()));
        }
        options.modelClass = value;
        return {};
    });
    line.option("--scene", [&options](const std::string& value) -> std::string {
        if (value != "room" && value != "reflectors") {
            return programs::badValue("--scene", value, "room or reflectors");
        }
        options.reflectors = value == "reflectors";
        return {};
    });
    line.text("--replay", options.replayPath);
    line.text("--link", options.linkPath);
    line.text("--log", options.logPath);
    line.text("--truth-log", options.truthLogPath);
    line.option("--seed",
                reader(parseSeed, [&options](std::uint64_t seed) { options.seed = seed; }));
    // The closing `true` lets the option be repeated, each value adding to the same plan.
    // addFault's detail is passed on as the reader's answer, so it has to be empty on success.
    line.option(
        "--fault",
        [&options](const std::string& value) { return addFault(options.faults, value).detail(); },
        true);
    line.option("--tcp",
                reader(parseTcp, [&options](const TcpEndpoint& tcp) { options.tcp = tcp; }));
    line.option("--bit-rate",
                reader(parseBitRate, [&options](long rate) { options.bitRateBps = rate; }));
    line.option("--clock-offset",
                reader(parseClockOffset,
                       [&options](std::chrono::milliseconds at) { options.clockOffset = at; }));
    line.option("--clock-drift",
                reader(parseClockDrift, [&options](double ppm) { options.clockDriftPpm = ppm; }));
    line.option("--send-jitter",
                reader(parseSendJitter,
                       [&options](std::chrono::microseconds most) { options.sendJitter = most; }));
    line.option("--speed",
                reader(parseSpeed, [&options](double speed) { options.playback.speed = speed; }));
    line.option("--start", reader(parseStart, [&options](std::chrono::nanoseconds start) {
                    options.playback.start = start;
                }));
    line.flag("--loop", options.playback.loop);
    // Takes everything after --exec as the command, so simulator options have to come before it:
    // in "--exec CMD --tcp 0" the --tcp belongs to CMD.
    line.rest("--exec", options.execCommand);
}

}  // namespace

// Needs the options as parseOptions returned them, with `given` filled in.
SimResult<Done> checkReplayKind(const SimOptions& options, bool recording) {
    if (!recording) {
        for (const char* name : PLAYBACK_OPTIONS) {
            if (wasGiven(options, name)) {
                return badOption(std::string(name) + ": " + options.replayPath +
                                 " is a snapshot, which has no pace; " + name +
                                 " plays a recording (an MCAP file)");
            }
        }
        return checkModelBitRate(options);
    }
    for (const char* name : SIMULATION_OPTIONS) {
        if (wasGiven(options, name)) {
            return badOption(std::string(name) + ": " + options.replayPath +
                             " is a recording, which plays the sensor, its stamps and its "
                             "times as recorded");
        }
    }
    return Done{};
}

ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
    SimOptions options;
    programs::CommandLine line;
    // Has to come before the parse, which writes into `options` through the readers set up here.
    declareOptions(line, options);
    const programs::ParsedCommandLine parsed = line.parse(arguments);
    // Help is looked at before the error and skips the checks below, so `given` stays empty in the
    // options returned.
    if (parsed.help) {
        options.showHelp = true;
        return options;
    }
    if (!parsed.error.empty()) {
        // Recognised by the opening words of CommandLine's messages: if those are reworded, the
        // pointer to --help disappears without any other sign. Errors about a value go out without
        // the pointer.
        const bool unknown = parsed.error.rfind("unknown option", 0) == 0 ||
                             parsed.error.rfind("unexpected argument", 0) == 0;
        return badOption(parsed.error + (unknown ? " (see urg-sim --help)" : ""));
    }
    // An empty command would otherwise mean the same as no --exec at all, and the simulator would
    // run until killed.
    if (line.given("--exec") && options.execCommand.empty()) {
        return badOption("--exec: expected a command after it");
    }
    // Has to be filled before checkCombination, which asks wasGiven; the other way round a --speed
    // without --replay would pass.
    for (const std::string& name : line.givenInOrder()) {
        if (name != "--exec") {
            options.given.push_back(name);
        }
    }
    SimResult<Done> combined = checkCombination(options);
    if (!combined.ok()) {
        // Carries the cause and text over into a result of another value type.
        return combined.why();
    }
    return options;
}

}  // namespace qrk::sim
