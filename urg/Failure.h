#pragma once

// Every way a step of the library can fail that the user is told about, and
// None for success. A transport brings its causes here; the text of each is
// in ErrorText.

namespace qrk {

enum class Failure {
    None,
    // Opening the device.
    NoSuchDevice,        // nothing at the path, or no device behind the node
    PermissionDenied,    // the user may not open it
    InUse,               // another program holds it
    NotSerial,           // it opened, but is no terminal device
    UnsupportedBitRate,  // detail: the rate asked for, in bit/s
    OpenFailed,          // detail: the system's error text
    // Bringing the sensor up.
    NoReply,
    NotScip2,       // detail: what came instead
    BadParameters,  // detail: which PP field is wrong
    StreamRefused,  // detail: the status of the MD reply
    // While scanning.
    LinkLost,  // detail: the system's error text, or empty
    NoScan,    // detail: the time waited, and the cause of a scan dropped meanwhile
    NotConnected,
};

}  // namespace qrk
