// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the system knows about a terminal device: whether a real serial line
// with a bit rate lies behind it, told from its device number and the
// kernel's device tree (sysfs), never from how fast bytes arrive.
//
// Every function takes the system's root folder: "" for this machine, a
// scratch folder holding a fake sys/ and dev/ tree in tests. Nothing here
// opens a device; each call reads a few small sysfs entries and does not
// block.

#include <optional>
#include <string>

namespace qrk {

enum class TtyKind {
    UsbModem,          // a USB modem-class device (driver cdc_acm, ttyACM*): no line, no rate
    UsbSerialAdapter,  // a USB-to-serial adapter (a usb-serial driver, ttyUSB*): a line with a rate
    Uart,              // a built-in or add-in UART (serial core, ttyS*): a line with a rate
    Unknown,           // a pseudo-terminal, or anything the system does not say
};

// The kind of the character device `major`:`minor` (st_rdev of fstat on the
// opened port, so a symlink such as /dev/serial/by-id/... has already led to
// the device). Where sysfs has no entry for it, the fixed device numbers of
// those drivers decide.
TtyKind ttyKindOf(unsigned major, unsigned minor, const std::string& root = "");

// Whether a line of `kind` has a bit rate; nothing when the system cannot tell.
std::optional<bool> carriesItsRate(TtyKind kind);

// True when the terminal `name` ("ttyS0") is a UART with hardware behind it:
// serial core reports a port type other than 0 (unknown). The many
// placeholder ttyS nodes the 8250 driver makes report 0.
bool isUartInService(const std::string& name, const std::string& root = "");

}  // namespace qrk
