// SPDX-License-Identifier: Apache-2.0
#pragma once

// Every way a step of the library can fail that the user is told about, and
// None for success. A transport brings its causes here; the text of each is
// in what(). Each cause belongs to one FailureClass, which says what the
// caller can do about it: a program decides by class, and looks at the
// cause only for what that one cause means (LinkLost: the laser's state is
// unknown; StopUnanswered: it may still be on).
//
// The values are fixed: a new cause takes the next number after the last,
// and no cause is ever renumbered or given another class, so that a value a
// program stored or compared keeps its meaning.

namespace qrk {

enum class Failure {
    None = 0,
    // Naming the device.
    BadDeviceName = 1,     // detail: what does not fit either form
    InterfaceMissing = 2,  // a link-local IPv6 address without its interface; detail: the
                           // address as it must be written, "[fe80::1%eth0]:10940"
    // Opening the device.
    NoSuchDevice = 3,        // nothing at the path, or no device behind the node
    PermissionDenied = 4,    // the user may not open it; detail: why and what to do, or
                             // empty for the usual cause (not in the dialout group)
    InUse = 5,               // another program holds it
    NotSerial = 6,           // it opened, but is no terminal device
    UnsupportedBitRate = 7,  // detail: the rate asked for, in bit/s
    OpenFailed = 8,          // detail: the system's error text
    NameNotResolved = 9,     // detail: the resolver's error text
    ConnectionRefused = 10,  // nothing listens at the address
    Unreachable = 11,        // detail: the system's error text (no route to the network or host)
    ConnectTimedOut = 12,    // detail: the time waited, in ms
    // Bringing the sensor up.
    NoReply = 13,        // detail: the bit rates tried on a serial line, or empty
    NoValidReply = 14,   // detail: the bit rates tried; bytes came, but no reply in them
    ClosedAtOnce = 15,   // the network peer closed the connection before the stream ran
    StaleStream = 16,    // detail: the rate; a stream left running still filled a slow line
    NotScip2 = 17,       // detail: what came instead
    BadParameters = 18,  // detail: which PP field is wrong
    StreamRefused = 19,  // detail: the status of the MD reply, or what the line cannot carry
    // While scanning.
    LinkLost = 20,      // detail: the system's error text, or empty
    PortShared = 21,    // bytes went missing (here or while connecting): another program
                        // reads the same serial port
    NoScan = 22,        // detail: the time waited, and the cause of a scan dropped meanwhile
    NoValidScan = 23,   // detail: the time waited, in ms; bytes kept coming, none a scan
    NotConnected = 24,  // a call that needs an open sensor or a running stream without one;
                        // detail: what was missing
    // Leaving the sensor.
    StopUnanswered = 25,  // the sensor answered earlier commands, but not QT (laser off): its
                          // laser may still be on
    // Starting the stream.
    LineTooSlow = 26,  // detail: what the line carries; not even every tenth scan with the
                       // most steps grouped crosses it before the next is due
    NotOffered = 27,   // the sensor has no command for what each step was asked to carry
                       // (intensity, echoes); detail: what, and whether it was asked
};

// What the caller can do about a failure.
enum class FailureClass {
    None,  // no failure
    // The calling program's mistake: a call made in a state where it cannot
    // work (a stream asked of a sensor not open). Mend the program.
    Misuse,
    // What the user gave cannot work, now or later: a device name of
    // neither form, a bit rate the port cannot be set to or too slow for
    // the sensor's scans, a path to something that is no serial device. Asking the same again fails
    // the same: tell the user to change it.
    BadInput,
    // The device, its link or the system failed, or the sensor is not one
    // the library can use: nothing there, no permission, no answer, the
    // link gone. What was open is closed (or, for StopUnanswered, its laser
    // may be on). Nothing in the library reconnects: a program that wants
    // the sensor again opens it again.
    Device,
    // Passing: the stream still runs, or the sensor was found, but nothing
    // usable came in time (a silent spell, line noise, another program
    // probing the port, a stream left running by an earlier program). The
    // same call may succeed if made again.
    Passing,
};

// The class of `cause`; a cause added later is classed here as it is added.
constexpr FailureClass failureClass(Failure cause) {
    switch (cause) {
        case Failure::None:
            return FailureClass::None;
        case Failure::NotConnected:
            return FailureClass::Misuse;
        case Failure::BadDeviceName:
        case Failure::InterfaceMissing:
        case Failure::NotSerial:
        case Failure::UnsupportedBitRate:
        case Failure::LineTooSlow:
        case Failure::NotOffered:
            return FailureClass::BadInput;
        case Failure::NoSuchDevice:
        case Failure::PermissionDenied:
        case Failure::InUse:
        case Failure::OpenFailed:
        case Failure::NameNotResolved:
        case Failure::ConnectionRefused:
        case Failure::Unreachable:
        case Failure::ConnectTimedOut:
        case Failure::NoReply:
        case Failure::NoValidReply:
        case Failure::ClosedAtOnce:
        case Failure::NotScip2:
        case Failure::BadParameters:
        case Failure::StreamRefused:
        case Failure::LinkLost:
        case Failure::StopUnanswered:
            return FailureClass::Device;
        case Failure::StaleStream:
        case Failure::PortShared:
        case Failure::NoScan:
        case Failure::NoValidScan:
            return FailureClass::Passing;
    }
    return FailureClass::Device;  // a value no cause has: nothing to retry
}

}  // namespace qrk
