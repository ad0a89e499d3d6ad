#pragma once

// The one-line texts that what() gives after a failure: the device, the cause
// and the fix where there is one. No trailing newline.

#include <functional>
#include <string>
#include <vector>

namespace qrk {

enum class Failure {
    NoSuchDevice,
    PermissionDenied,
    InUse,
    NotSerial,
    UnsupportedBitRate,  // detail: the rate asked for
    OpenFailed,          // detail: the system's error text
    NoReply,
    NotScip2,       // detail: what came instead
    BadParameters,  // detail: which PP field is wrong
    StreamRefused,  // detail: the status of the MD reply
    LinkLost,       // detail: the system's error text, or empty
    NoScan,         // detail: the time waited, and the cause of a scan dropped meanwhile
    NotConnected,
};

// The serial ports that exist now, for a text that offers them.
using PortLister = std::function<std::vector<std::string>()>;

// The text for `failure` on `device`. `listPorts` is called only for the
// failures where the device may be the wrong one, whose texts offer the
// ports that exist instead.
std::string failureText(Failure failure, const std::string& device, const std::string& detail,
                        const PortLister& listPorts);

}  // namespace qrk
