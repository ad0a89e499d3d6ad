// SPDX-License-Identifier: Apache-2.0
#pragma once

// What udev makes of a rules file for one event of one device, for the keys
// the sensor's rule uses: its matches (ACTION, KERNEL, SUBSYSTEM, ATTRS of a
// device above, ENV, IMPORT{db}, PROGRAM), its assignments (ENV, GROUP, MODE,
// SYMLINK) and the substitutions in them ($devnode, %k, %n, %c, $env{...}).
// As udev does, a rule's matches are tried before its assignments, PROGRAM
// last among them, and the first that fails ends the rule; IMPORT{db} fails
// when the database has no such property. Rules with other keys are refused,
// so that nothing is silently left out.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "UdevRuleSyntax.h"

namespace udev {

struct DeviceEvent {
    std::string action = "add";
    std::string subsystem = "tty";
    std::string kernel = "ttyACM0";
    std::string devnode = "/dev/ttyACM0";
    // The attributes of the USB device above the port, for ATTRS.
    std::map<std::string, std::string> parentAttributes;
    // The properties that earlier events left in udev's database, for IMPORT{db}.
    std::map<std::string, std::string> database;
};

// Runs a PROGRAM's command line, split at spaces; its standard output, or
// nothing when it fails (a status other than 0).
using ProgramRunner = std::function<std::optional<std::string>(const std::vector<std::string>&)>;

struct EventOutcome {
    std::vector<std::string> symlinks;  // below /dev, in the order they were added
    std::map<std::string, std::string> properties;
    std::string group;
    std::string mode;
    std::vector<std::string> programsRun;  // each command line, as substituted
    std::string error;                     // a key or substitution left out here; empty: none
};

EventOutcome applyRules(const RuleFile& rules, const DeviceEvent& event,
                        const ProgramRunner& runProgram);

}  // namespace udev
