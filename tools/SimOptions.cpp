#include "SimOptions.h"

#include <charconv>

#include "SensorModel.h"

namespace qrk::sim {

namespace {

const char* const USAGE = R"(Usage: urg-sim [OPTIONS] [--exec CMD [ARGS...]]

A simulated scanning laser range finder: a pseudo-terminal that speaks SCIP 2.0
like a sensor on a serial port. Prints the pseudo-terminal's path as one line
once it is ready, then serves clients until killed (SIGINT, SIGTERM).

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
  --link PATH           also make PATH a symlink to the pseudo-terminal
                        (removed at exit; an existing file that is not a
                        symlink is never replaced)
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
                          an unplugged sensor; without --exec, then exit 0
      scip1               boot in SCIP 1.1: SCIP2.0 is answered "SCIP2.0", "0"
                          and switches to 2.0; before that every other command
                          gets its echo and the one-byte status "E"
      stream-on-open      an unlimited MD stream over the whole range already
                          runs at start, as if an earlier client had died (the
                          unit is then in SCIP 2.0, whatever scip1 says)
  --exec CMD [ARGS...]  run CMD (everything after --exec) with URG_DEVICE set
                        to the pseudo-terminal; stop when it ends and exit
                        with its status (128 + signal when it was killed)
  --help                show this text

Examples:
  urg-sim --link /tmp/ttySIM
  urg-sim --model C270 --exec tarvik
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
        bool known = name == "--seed" || name == "--fault";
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
    result.options = std::move(options);
    return result;
}

std::string usageText() {
    return USAGE;
}

}  // namespace qrk::sim
