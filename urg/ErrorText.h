// SPDX-License-Identifier: Apache-2.0
#pragma once

// The one-line texts that what() gives after a failure: the device, the cause
// and the fix where there is one. No trailing newline.

#include <functional>
#include <string>
#include <vector>

#include <urg/Failure.h>

namespace qrk {

// The serial ports that exist now, for a text that offers them.
using PortLister = std::function<std::vector<std::string>()>;

// Whether something (a file, a symlink, a device node) is called `name` in
// the current folder, for a text that offers it as a path.
using FileProbe = std::function<bool(const std::string& name)>;

// True when `name` exists in the current folder; a dangling symlink counts.
bool isInCurrentFolder(const std::string& name);

// How the user names another device, for the texts that offer one: as the
// viewer takes it (the URG_DEVICE variable), or as the program that opened
// this one names its devices (Sensor: the library cannot tell how).
enum class AnotherDevice { ThroughUrgDevice, AsTheProgramNamesIt };

// The text for `failure` on `device`; empty for Failure::None. `listPorts`
// is called only for the failures where the device may be the wrong one,
// whose texts offer the ports that exist instead; `fileHere` only for a
// network name that does not resolve, which may be a serial port's file
// written without its folder ("laser-sim" for "./laser-sim").
std::string failureText(Failure failure, const std::string& device, const std::string& detail,
                        const PortLister& listPorts,
                        const FileProbe& fileHere = FileProbe(isInCurrentFolder),
                        AnotherDevice another = AnotherDevice::ThroughUrgDevice);

// failureText() offering the serial ports that exist on this machine now.
std::string describeFailure(Failure failure, const std::string& device, const std::string& detail,
                            AnotherDevice another = AnotherDevice::ThroughUrgDevice);

}  // namespace qrk
