// SPDX-License-Identifier: Apache-2.0
#pragma once

// A fake of the system's device tree in a scratch folder: dev/ with the
// nodes (plain files), and the parts of sys/ that tell what a terminal
// device is, laid out as the kernel lays them out. Pass root() where the
// library takes the system's root folder.
//
//   qrk::test::FakeDeviceTree tree;
//   tree.addTty({"ttyACM0", 166, 0, "pci0000:00/usb1/1-2/1-2:1.0", "usb", "cdc_acm"});

#include <optional>
#include <string>

#include "ScratchFolder.h"

namespace qrk::test {

// One terminal device: its node dev/NAME, its sysfs folder
// sys/devices/PARENT/tty/NAME (or sys/devices/virtual/tty/NAME without a
// parent), sys/dev/char/MAJOR:MINOR and sys/class/tty/NAME leading there.
struct FakeTty {
    const char* name;
    unsigned major;
    unsigned minor;
    const char* parent = nullptr;  // the device under sys/devices the tty belongs to
    const char* bus = nullptr;     // the parent's subsystem: "usb", "usb-serial", "pnp"
    const char* driver = nullptr;  // the parent's driver: "cdc_acm", "ftdi_sio", "serial"
    std::optional<int> uartType = std::nullopt;  // serial core's port type, for a UART (0: unknown)
    bool hasNode = true;                         // whether dev/NAME exists
};

class FakeDeviceTree {
  public:
    FakeDeviceTree();

    // The root folder; empty when the scratch folder could not be made.
    const std::string& root() const { return folder_.path(); }

    // Adds `tty` as described; false when a part could not be made.
    bool addTty(const FakeTty& tty);

    // Makes dev/`path` (e.g. "serial/by-id/usb-x"), a plain file.
    bool addNode(const std::string& path);

  private:
    ScratchFolder folder_;
};

}  // namespace qrk::test
