// SPDX-License-Identifier: Apache-2.0
#include "SimOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

#include "ScanDepartures.h"
#include "ScipCodec.h"
#include "SensorClock.h"
#include "SensorModel.h"

namespace qrk::sim {

namespace {

// Options that take a value, and where it goes.
struct ValueOption {
    const char* name;
    std::string SimOptions::*target;
};
const ValueOption STRING_OPTIONS[] = {
    {"--model", &SimOptions::modelClass},       {"--replay", &SimOptions::replayPath},
    {"--link", &SimOptions::linkPath},          {"--log", &SimOptions::logPath},
    {"--truth-log", &SimOptions::truthLogPath},
};

// Options whose value takeValue() parses.
const char* const PARSED_OPTIONS[] = {"--seed",        "--fault",        "--tcp",
                                      "--bit-rate",    "--clock-offset", "--clock-drift",
                                      "--send-jitter", "--speed",        "--start"};

// The options of a recording's playback, and those a recording makes senseless.
const char* const PLAYBACK_OPTIONS[] = {"--speed", "--start", "--loop"};
const char* const SIMULATION_OPTIONS[] = {"--model", "--clock-offset", "--clock-drift",
                                          "--truth-log"};

// The latest --start: a recording of years is beyond any session.
constexpr double LATEST_START_S = 1e8;

constexpr int LARGEST_PORT = 65535;
const char* const TCP_FORMS =
    "expected [HOST:]PORT with PORT from 0 to 65535, e.g. 10940, "
    "127.0.0.1:0 or [::1]:10940";

SimFailed badOption(std::string text) {
    return failed(SimFailure::BadOption, std::move(text));
}

SimResult<TcpEndpoint> parseTcp(const std::string& text) {
    TcpEndpoint endpoint;
    std::string port = text;
    if (text.rfind('[', 0) == 0) {
        std::size_t close = text.find("]:");
        if (close == std::string::npos || close == 1) {
            return badOption("--tcp '" + text + "': " + TCP_FORMS);
        }
        endpoint.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        endpoint.host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (endpoint.host.empty() || endpoint.host.find(':') != std::string::npos) {
            return badOption("--tcp '" + text + "': " + TCP_FORMS +
                             " (an IPv6 address goes in brackets)");
        }
    }
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), endpoint.port);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
        endpoint.port < 0 || endpoint.port > LARGEST_PORT) {
        return badOption("--tcp '" + text + "': " + TCP_FORMS);
    }
    return endpoint;
}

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
    std::uint64_t seed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
    if (error != std::errc() || end != text.data() + text.size()) {
        return badOption("--seed '" + text +
                         "': expected a whole number from 0 to 18446744073709551615");
    }
    return seed;
}

// `text` as a finite number, a leading '+' allowed; nothing if it is not one.
std::optional<double> parseNumber(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    double value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (first == last || error != std::errc() || end != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

SimResult<std::chrono::milliseconds> parseClockOffset(const std::string& text) {
    long offsetMs = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), offsetMs);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || offsetMs < 0 ||
        offsetMs >= scip::TIMESTAMP_MODULO_MS) {
        return badOption("--clock-offset '" + text +
                         "': expected a whole number of milliseconds from 0 to " +
                         std::to_string(scip::TIMESTAMP_MODULO_MS - 1) +
                         ", what the sensor's 24-bit clock can read");
    }
    return std::chrono::milliseconds(offsetMs);
}

SimResult<double> parseClockDrift(const std::string& text) {
    const long largestPpm = static_cast<long>(SensorClock::LARGEST_DRIFT_PPM);
    std::optional<double> driftPpm = parseNumber(text);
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
    std::optional<double> jitterMs = parseNumber(text);
    if (!jitterMs || *jitterMs < 0 || *jitterMs > largestMs) {
        return badOption("--send-jitter '" + text + "': expected milliseconds from 0 to " +
                         std::to_string(largestMs) + ", e.g. 5 or 0.25");
    }
    return std::chrono::microseconds(std::llround(*jitterMs * MICROSECONDS_PER_MS));
}

SimResult<double> parseSpeed(const std::string& text) {
    std::optional<double> speed = parseNumber(text);
    if (!speed || *speed < PlaybackOptions::SLOWEST_SPEED ||
        *speed > PlaybackOptions::FASTEST_SPEED) {
        return badOption("--speed '" + text +
                         "': expected a factor of the recorded pace from 0.01 to 100, e.g. 2 or "
                         "0.5");
    }
    return *speed;
}

SimResult<std::chrono::nanoseconds> parseStart(const std::string& text) {
    constexpr double NANOSECONDS_PER_SECOND = 1e9;
    std::optional<double> startS = parseNumber(text);
    if (!startS || *startS < 0 || *startS > LATEST_START_S) {
        return badOption("--start '" + text +
                         "': expected seconds into the recording, from 0, e.g. 12 or 2.5");
    }
    return std::chrono::nanoseconds(std::llround(*startS * NANOSECONDS_PER_SECOND));
}

bool wasGiven(const SimOptions& options, const char* name) {
    return std::find(options.given.begin(), options.given.end(), name) != options.given.end();
}

// --bit-rate against the rates SS may set on --model's class.
SimResult<Done> checkModelBitRate(const SimOptions& options) {
    const SensorModel model = *sensorModelNamed(options.modelClass);
    if (options.bitRateBps && !model.supportsBitRate(*options.bitRateBps)) {
        const long rate = *options.bitRateBps;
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
    for (const char* name : PLAYBACK_OPTIONS) {
        if (options.replayPath.empty() && wasGiven(options, name)) {
            return badOption(std::string(name) +
                             ": plays a recording; use it with --replay FILE.mcap");
        }
    }
    // A recording's sensor takes any rate: it is not known before the file is read.
    if (options.replayPath.empty()) {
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

// Takes the value of the option `name` into `options`.
SimResult<Done> takeValue(const std::string& name, const std::string& value, SimOptions& options) {
    if (name == "--seed") {
        SimResult<std::uint64_t> seed = parseSeed(value);
        if (!seed.ok()) {
            return seed.why();
        }
        options.seed = *seed;
    } else if (name == "--fault") {
        SimResult<Done> added = addFault(options.faults, value);
        if (!added.ok()) {
            return added;
        }
    } else if (name == "--tcp") {
        SimResult<TcpEndpoint> tcp = parseTcp(value);
        if (!tcp.ok()) {
            return tcp.why();
        }
        options.tcp = *tcp;
    } else if (name == "--bit-rate") {
        SimResult<long> rate = parseBitRate(value);
        if (!rate.ok()) {
            return rate.why();
        }
        options.bitRateBps = *rate;
    } else if (name == "--clock-offset") {
        SimResult<std::chrono::milliseconds> offset = parseClockOffset(value);
        if (!offset.ok()) {
            return offset.why();
        }
        options.clockOffset = *offset;
    } else if (name == "--clock-drift") {
        SimResult<double> drift = parseClockDrift(value);
        if (!drift.ok()) {
            return drift.why();
        }
        options.clockDriftPpm = *drift;
    } else if (name == "--speed") {
        SimResult<double> speed = parseSpeed(value);
        if (!speed.ok()) {
            return speed.why();
        }
        options.playback.speed = *speed;
    } else if (name == "--start") {
        SimResult<std::chrono::nanoseconds> start = parseStart(value);
        if (!start.ok()) {
            return start.why();
        }
        options.playback.start = *start;
    } else if (name == "--send-jitter") {
        SimResult<std::chrono::microseconds> jitter = parseSendJitter(value);
        if (!jitter.ok()) {
            return jitter.why();
        }
        options.sendJitter = *jitter;
    }
    for (const ValueOption& option : STRING_OPTIONS) {
        if (name == option.name) {
            options.*option.target = value;
        }
    }
    if (value.empty()) {
        return badOption(name + ": expected a value, got an empty one");
    }
    if (!sensorModelNamed(options.modelClass)) {
        return badOption("--model '" + options.modelClass + "': expected " +
                         scip::listText(modelClasses()));
    }
    return Done{};
}

}  // namespace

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
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--exec") {
            options.execCommand.assign(arguments.begin() + static_cast<long>(i) + 1,
                                       arguments.end());
            if (options.execCommand.empty()) {
                return badOption("--exec: expected a command after it");
            }
            break;
        }
        if (argument == "--help") {
            options.showHelp = true;
            continue;
        }
        if (argument == "--loop") {
            options.playback.loop = true;
            options.given.push_back(argument);
            continue;
        }
        std::size_t equals = argument.find('=');
        std::string name = argument.substr(0, equals);
        bool known = false;
        for (const char* option : PARSED_OPTIONS) {
            known = known || name == option;
        }
        for (const ValueOption& option : STRING_OPTIONS) {
            known = known || name == option.name;
        }
        if (!known) {
            return badOption(
                (argument.rfind('-', 0) == 0 ? "unknown option '" : "unexpected argument '") +
                argument + "' (see urg-sim --help)");
        }
        options.given.push_back(name);
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            return badOption(name + ": expected a value after it");
        }
        SimResult<Done> taken = takeValue(name, value, options);
        if (!taken.ok()) {
            return taken.why();
        }
    }
    SimResult<Done> combined = checkCombination(options);
    if (!combined.ok()) {
        return combined.why();
    }
    return options;
}

}  // namespace qrk::sim
