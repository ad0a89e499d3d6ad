#include "SimOptions.h"

#include <algorithm>
#include <charconv>

#include "SensorModel.h"

namespace qrk::sim {

namespace {

const char* const USAGE = R"(Usage: urg-sim [OPTIONS] [--exec CMD [ARGS...]]

A simulated scanning laser range finder: a pseudo-terminal that speaks SCIP 2.0
like a sensor on a serial port, or with --tcp a TCP port like an Ethernet
sensor. Prints the pseudo-terminal's path (with --tcp the HOST:PORT to connect
to) as one line once it is ready, then serves clients until killed (SIGINT,
SIGTERM, SIGHUP).

Options:
  --model A240|C270|C270F
                        sensor class (default A240)
                          A240: 240 degrees, 20..5600 mm, 1024 steps a turn,
                                steps 44..725, front 384, 100 ms a scan
                          C270: 270 degrees, 23..30000 mm, 1440 steps a turn,
                                steps 0..1080, front 540, 25 ms a scan
                          C270F: as C270 at twice the resolution, 2880 steps
                                a turn, steps 0..2160, front 1080
  --replay FILE         serve the readings of a snapshot file instead of the
                        room scene: lines "angleDeg rangeMm ..." (more fields,
                        blank lines and lines starting with # are ignored);
                        each angle goes to the nearest step, steps without a
                        reading get the error code 1
  --tcp [HOST:]PORT     serve over TCP instead, as an Ethernet sensor: listen
                        on HOST (default 127.0.0.1; an IPv6 address in
                        brackets, [::1]) and PORT (0: a free one). One client
                        at a time: another is accepted and closed at once.
                        When the client goes, the stream stops and the laser
                        goes off, as on QT
  --bit-rate N          model a sensor on RS-232 that sits at N bit/s: 19200,
                        38400 (C270 and C270F only), 57600, 115200, 250000,
                        500000 or 750000. A client whose port is set to
                        another rate is line noise to it and hears only noise;
                        bytes go out at the rate's pace, 10 bits a byte, and a
                        stream's scan that has not begun to go out when the
                        next one is done is dropped for it. SS changes the
                        rate once its reply has gone out; RS sets 19200 the
                        same way. Without it the sensor is a USB one: SS
                        changes nothing (not with --tcp)
  --link PATH           also make PATH a symlink to the pseudo-terminal
                        (removed at exit; an existing file that is not a
                        symlink is never replaced; not with --tcp)
  --log FILE            write every command received to FILE, one per line,
                        as received minus its terminator
  --seed N              seed for the fault dice (default 1); the same seed
                        and commands give the same faults
  --fault NAME[=VALUE]  inject a fault; may be repeated:
      bad-sum=RATE        that share (0..1) of scan replies has a wrong sum on
                          a data line
      garbage=RATE        that share of replies is preceded by random bytes
                          (printable, and line feeds)
      cut-short=RATE      that share of scan replies stops partway, without
                          the empty line; the next reply follows
      silent-after=N      after N scan replies send nothing more (commands are
                          still read and logged)
      unplug-after=N      after N scan replies close the pseudo-terminal, as
                          an unplugged sensor (with --tcp: reset the
                          connection and stop listening); without --exec,
                          then exit 0
      scip1               boot in SCIP 1.1: SCIP2.0 is answered "SCIP2.0", "0"
                          and switches to 2.0; before that every other command
                          gets its echo and the one-byte status "E"
      stream-on-open      an unlimited MD stream over the whole range already
                          runs at start, as if an earlier client had died (the
                          unit is then in SCIP 2.0, whatever scip1 says)
      no-ss               a model that refuses SS: every SS gets status 04
                          and the rate stays as it is
  --exec CMD [ARGS...]  run CMD (everything after --exec) with URG_DEVICE set
                        to the pseudo-terminal (with --tcp: HOST:PORT); stop
                        when it ends and exit with its status (128 + signal
                        when it was killed); a stop signal reaches it as
                        SIGTERM, and SIGKILL follows 2 s later
  --help                show this text

Examples:
  urg-sim --link /tmp/ttySIM
  urg-sim --model C270 --exec tarvik
  urg-sim --tcp 0 --exec tarvik
  urg-sim --bit-rate 19200 --fault no-ss
  urg-sim --replay data-001.txt --log commands.txt
  urg-sim --seed 7 --fault bad-sum=0.1 --fault garbage=0.05
)";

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

std::optional<std::string> parseTcp(const std::string& text, std::optional<TcpEndpoint>& tcp) {
    TcpEndpoint endpoint;
    std::string port = text;
    if (text.rfind('[', 0) == 0) {
        std::size_t close = text.find("]:");
        if (close == std::string::npos || close == 1) {
            return "--tcp '" + text + "': " + TCP_FORMS;
        }
        endpoint.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        endpoint.host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (endpoint.host.empty() || endpoint.host.find(':') != std::string::npos) {
            return "--tcp '" + text + "': " + TCP_FORMS + " (an IPv6 address goes in brackets)";
        }
    }
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), endpoint.port);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
        endpoint.port < 0 || endpoint.port > LARGEST_PORT) {
        return "--tcp '" + text + "': " + TCP_FORMS;
    }
    tcp = endpoint;
    return std::nullopt;
}

std::optional<std::string> parseBitRate(const std::string& text, std::optional<long>& rateBps) {
    long rate = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (error != std::errc() || end != text.data() + text.size() ||
        std::find(std::begin(BIT_RATES_BPS), std::end(BIT_RATES_BPS), rate) ==
            std::end(BIT_RATES_BPS)) {
        return "--bit-rate '" + text +
               "': expected 19200, 38400, 57600, 115200, 250000, 500000 or 750000";
    }
    rateBps = rate;
    return std::nullopt;
}

// What no single option shows: options that do not go together.
std::optional<std::string> checkCombination(const SimOptions& options) {
    const SensorModel model = *sensorModelNamed(options.modelClass);
    if (options.bitRateBps && !model.supportsBitRate(*options.bitRateBps)) {
        return "--bit-rate " + std::to_string(*options.bitRateBps) + ": the " + options.modelClass +
               " has no such rate (C270 and C270F have 38400; see urg-sim --help)";
    }
    if (options.tcp && options.bitRateBps) {
        return "--bit-rate: a TCP link has no bit rate; use it without --tcp";
    }
    if (options.tcp && !options.linkPath.empty()) {
        return "--link: names a pseudo-terminal, which --tcp does not make; clients use the "
               "HOST:PORT urg-sim prints";
    }
    return std::nullopt;
}

std::optional<std::string> parseSeed(const std::string& text, std::uint64_t& seed) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
    if (error != std::errc() || end != text.data() + text.size()) {
        return "--seed '" + text + "': expected a whole number from 0 to 18446744073709551615";
    }
    return std::nullopt;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
    SimOptions options;
    ParsedOptions result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--exec") {
            options.execCommand.assign(arguments.begin() + static_cast<long>(i) + 1,
                                       arguments.end());
            if (options.execCommand.empty()) {
                result.error = "--exec: expected a command after it";
                return result;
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
            result.error =
                (argument.rfind('-', 0) == 0 ? "unknown option '" : "unexpected argument '") +
                argument + "' (see urg-sim --help)";
            return result;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            result.error = name + ": expected a value after it";
            return result;
        }
        std::optional<std::string> error;
        if (name == "--seed") {
            error = parseSeed(value, options.seed);
        } else if (name == "--fault") {
            error = addFault(options.faults, value);
        } else if (name == "--tcp") {
            error = parseTcp(value, options.tcp);
        } else if (name == "--bit-rate") {
            error = parseBitRate(value, options.bitRateBps);
        }
        for (const ValueOption& option : STRING_OPTIONS) {
            if (name == option.name) {
                options.*option.target = value;
            }
        }
        if (!error && value.empty()) {
            error = name + ": expected a value, got an empty one";
        }
        if (!error && !sensorModelNamed(options.modelClass)) {
            error = "--model '" + options.modelClass + "': expected A240, C270 or C270F";
        }
        if (error) {
            result.error = *error;
            return result;
        }
    }
    if (std::optional<std::string> error = checkCombination(options)) {
        result.error = *error;
        return result;
    }
    result.options = std::move(options);
    return result;
}

std::string usageText() {
    return USAGE;
}

}  // namespace qrk::sim
