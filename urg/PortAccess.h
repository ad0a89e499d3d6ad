// SPDX-License-Identifier: Apache-2.0
#pragma once

// Why the system refuses this user a port: its owner, group and mode beside
// the user's own groups, for the text of an open that failed with EACCES or
// EPERM. Advice to join a group only where joining it helps.

#include <sys/types.h>

#include <optional>
#include <string>

namespace qrk {

// What decides an open of a device node for the calling process.
struct PortAccessFacts {
    mode_t mode = 0;             // st_mode: the file type and permission bits
    std::string owner;           // the owner's user name, or its number where it has none
    std::string group;           // the group's name, or its number
    bool groupIsRoot = false;    // the group is 0: joining it is no advice to give
    bool isRoot = false;         // the effective user is 0, whom the mode does not stop
    bool isOwner = false;        // the effective user owns the port
    bool inGroup = false;        // the process has the port's group, effective or supplementary
    bool listedInGroup = false;  // the group database lists the user (maybe not yet in effect)
};

// The facts for `path` (a symlink is followed) and the calling process;
// nothing when the port cannot be looked at (stat fails). Reads the user and
// group databases; does not block on the device.
std::optional<PortAccessFacts> portAccessFacts(const std::string& path);

// The cause and the fix in words, for the parentheses after "permission
// denied", e.g. "the port is crw------- root:root, and you are neither root
// nor in group root: install the udev rule (see README) or ask the owner".
// Empty where the usual advice is right: the port is the dialout group's,
// which may use it, and the user is not in it.
std::string accessAdvice(const PortAccessFacts& facts);

// accessAdvice for `path`; empty too when it cannot be looked at.
std::string refusalDetail(const std::string& path);

// `mode` as ls shows it: "crw-rw----".
std::string modeText(mode_t mode);

}  // namespace qrk
