// SPDX-License-Identifier: Apache-2.0
#include "InfoCommandLine.h"

#include <utility>

#include "CommandLine.h"

namespace qrk::info {

namespace {

// Starts from a fresh command, so that none of the options read before the mistake reach the
// caller.
InfoCommand badUsage(std::string error) {
    InfoCommand command;
    command.action = InfoCommand::Action::BadUsage;
    command.error = std::move(error);
    return command;
}

}  // namespace

InfoCommand parseCommandLine(const std::vector<std::string>& arguments, const char* urgDevice) {
    InfoCommand command;
    bool identify = false;
    bool watch = false;
    programs::CommandLine line;
    // Each call ties an option to the variable that receives it, so the locals hold the user's
    // choice only after parse() has run. An option added here needs its line in usageText() too,
    // and a place in the list below if it goes with --watch only.
    line.flag("--id", identify);
    line.flag("--watch", watch);
    line.flag("--json", command.json);
    bool intensity = false;
    bool echoes = false;
    line.flag("--intensity", intensity);
    line.flag("--echoes", echoes);
    line.seconds("--duration", command.duration);
    line.device(command.device, urgDevice);
    const programs::ParsedCommandLine parsed = line.parse(arguments);
    // Looked at before the error and the rules below, so that "--id --watch --help" shows the help
    // and is no bad usage.
    if (parsed.help) {
        command.action = InfoCommand::Action::ShowHelp;
        return command;
    }
    if (!parsed.error.empty()) {
        return badUsage(parsed.error);
    }
    if (identify && watch) {
        return badUsage("--id and --watch cannot go together");
    }
    // Asks whether the option was given instead of looking at its variable, so one test serves the
    // plain flags and --duration alike. The first in this list is the one named: "--echoes --json"
    // without --watch complains of --json.
    for (const char* watchOnly : {"--json", "--duration", "--intensity", "--echoes"}) {
        if (!watch && line.given(watchOnly)) {
            return badUsage(std::string(watchOnly) + " goes with --watch only");
        }
    }
    // The two flags choose one of four contents: both give EchoesIntensity, --echoes alone Echoes,
    // --intensity alone DistanceIntensity, neither Distance. Without --watch both are false by
    // now, so the content stays Distance.
    command.content = echoes      ? (intensity ? StepContent::EchoesIntensity : StepContent::Echoes)
                      : intensity ? StepContent::DistanceIntensity
                                  : StepContent::Distance;
    // The order of the tests does not matter, as --id with --watch was refused above; with
    // neither, the report is what is left.
    command.action = identify ? InfoCommand::Action::Identify
                     : watch  ? InfoCommand::Action::Watch
                              : InfoCommand::Action::Report;
    return command;
}

// The compiler joins the adjacent literals into one string, so each line must carry its own LF and
// the columns are lined up by hand. The defaults and exit statuses are plain text here: a change
// to them in the code does not show until it is made here too.
std::string usageText() {
    return "Usage: urg-info [DEVICE]\n"
           "       urg-info --id [DEVICE]\n"
           "       urg-info --watch [--intensity] [--echoes] [--json] [--duration S] [DEVICE]\n"
           "Asks the scanning laser range finder on DEVICE what it is and how it is, and\n"
           "prints its identity, parameters and status, the streams its class offers and\n"
           "the link as \"Name: value\" lines.\n"
           "Starts no scan and leaves the laser off.\n"
           "\n"
           "DEVICE        the sensor's serial port (a path) or network address (HOST[:PORT],\n"
           "              port 10940 when none is given); without it URG_DEVICE, or\n"
           "              /dev/ttyACM0 when that is not set\n"
           "--id          print the sensor's serial number alone on one line, and nothing\n"
           "              else; fast, for a udev rule: asks its identity only, laser off\n"
           "--watch       start the scan stream and print the link's health once a second:\n"
           "              scans a second against the stream's rate, lost scans, damaged\n"
           "              replies, bytes a second, latency and jitter, the sensor clock's\n"
           "              offset, drift and error bound; the sensor's status at start and\n"
           "              end. Ctrl-C stops the stream and prints a summary\n"
           "--intensity   with --watch: a stream whose steps carry intensity too\n"
           "--echoes      with --watch: a stream of every echo of each step (with\n"
           "              --intensity: and their intensities). A sensor without such a\n"
           "              stream is told in one line; the 240-degree class of 1024 steps\n"
           "              a turn is never asked for one\n"
           "--json        with --watch: one JSON object a line, for programs\n"
           "--duration S  with --watch: stop after S seconds (2.5 will do)\n"
           "--help, -h    this text\n"
           "\n"
           "Exit status: 0 when the sensor answered, 1 when it could not be asked (the\n"
           "reason on standard error), 2 for bad usage. A watch ends with 0 when no scan\n"
           "was lost and no reply damaged, 1 otherwise.\n"
           "Examples: urg-info /dev/ttyUSB0, urg-info 192.168.0.10, urg-info --id,\n"
           "urg-info --watch --duration 60 /dev/ttyACM1\n";
}

}  // namespace qrk::info
