#pragma once

// The one-line texts that what() gives after a failure: the device, the cause
// and the fix where there is one. No trailing newline.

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

// The text for `failure` on `device`. `portsPresent` are the serial ports
// that exist, offered where the device may be the wrong one.
std::string failureText(Failure failure, const std::string& device, const std::string& detail,
                        const std::vector<std::string>& portsPresent);

}  // namespace qrk
