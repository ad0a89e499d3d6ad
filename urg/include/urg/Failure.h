// SPDX-License-Identifier: Apache-2.0
#pragma once

// Every way a step of the library can fail that the user is told about, and
// None for success. A transport brings its causes here; the text of each is
// in ErrorText.

namespace qrk {

enum class Failure {
    None,
    // Naming the device.
    BadDeviceName,     // detail: what does not fit either form
    InterfaceMissing,  // a link-local IPv6 address without its interface; detail: the
                       // address as it must be written, "[fe80::1%eth0]:10940"
    // Opening the device.
    NoSuchDevice,        // nothing at the path, or no device behind the node
    PermissionDenied,    // the user may not open it; detail: why and what to do, or
                         // empty for the usual cause (not in the dialout group)
    InUse,               // another program holds it
    NotSerial,           // it opened, but is no terminal device
    UnsupportedBitRate,  // detail: the rate asked for, in bit/s
    OpenFailed,          // detail: the system's error text
    NameNotResolved,     // detail: the resolver's error text
    ConnectionRefused,   // nothing listens at the address
    Unreachable,         // detail: the system's error text (no route to the network or host)
    ConnectTimedOut,     // detail: the time waited, in ms
    // Bringing the sensor up.
    NoReply,        // detail: the bit rates tried on a serial line, or empty
    NoValidReply,   // detail: the bit rates tried; bytes came, but no reply in them
    ClosedAtOnce,   // the network peer closed the connection before the stream ran
    StaleStream,    // detail: the rate; a stream left running still filled a slow line
    NotScip2,       // detail: what came instead
    BadParameters,  // detail: which PP field is wrong
    StreamRefused,  // detail: the status of the MD reply
    // While scanning.
    LinkLost,      // detail: the system's error text, or empty
    PortShared,    // bytes went missing (here or while connecting): another program reads
                   // the same serial port
    NoScan,        // detail: the time waited, and the cause of a scan dropped meanwhile
    NoValidScan,   // detail: the time waited, in ms; bytes kept coming, none a scan
    NotConnected,  // capture() without a connect() that succeeded
    // Leaving the sensor.
    StopUnanswered,  // the sensor answered earlier commands, but not QT (laser off)
};

}  // namespace qrk
