#include "SimOptions.h"

#include <charconv>
#include <iterator>
#include <utility>

#include "ScipCodec.h"
#include "SensorModel.h"

namespace qrk::sim {

namespace {

// Options that take a value, and where it goes.
struct ValueOption {
    const char* name;
    std::string SimOptions::*target;
};
const ValueOption STRING_OPTIONS[] = {
    {"--model", &SimOptions::modelClass},
    {"--replay", &SimOptions::replayPath},
    {"--link", &SimOptions::linkPath},
    {"--log", &SimOptions::logPath},
};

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

// What no single option shows: options that do not go together.
SimResult<Done> checkCombination(const SimOptions& options) {
    const SensorModel model = *sensorModelNamed(options.modelClass);
    if (options.bitRateBps && !model.supportsBitRate(*options.bitRateBps)) {
        const long rate = *options.bitRateBps;
        const std::vector<std::string> others = modelClassesWithBitRate(rate);
        return badOption("--bit-rate " + std::to_string(rate) + ": the " + options.modelClass +
                         " has no such rate (" + scip::listText(others, "and") +
                         (others.size() == 1 ? " has " : " have ") + std::to_string(rate) +
                         "; see urg-sim --help)");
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
        std::size_t equals = argument.find('=');
        std::string name = argument.substr(0, equals);
        bool known =
            name == "--seed" || name == "--fault" || name == "--tcp" || name == "--bit-rate";
        for (const ValueOption& option : STRING_OPTIONS) {
            known = known || name == option.name;
        }
        if (!known) {
            return badOption(
                (argument.rfind('-', 0) == 0 ? "unknown option '" : "unexpected argument '") +
                argument + "' (see urg-sim --help)");
        }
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
