// SPDX-License-Identifier: Apache-2.0
#include "SerialPortList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeDeviceTree.h"

namespace {

using qrk::test::FakeTty;

// Builds a fake tree in jumbled order and checks both which ports are listed and their order.
TEST(SerialPortList, ListsUsbPortsRealUartsAndStableNamesInOrder) {
    qrk::test::FakeDeviceTree tree;
    ASSERT_FALSE(tree.root().empty());
    // The rows mix ports to list with ones to leave out: ttyS1 and ttyS3 end in 0 where the listed
    // UARTs have 4, and tty1 has no device behind it.
    const FakeTty ttys[] = {
        {"ttyUSB1", 188, 1, "usb1/1-4:1.0/ttyUSB1", "usb-serial", "pl2303"},
        {"ttyACM0", 166, 0, "usb1/1-2:1.0", "usb", "cdc_acm"},
        {"ttyUSB0", 188, 0, "usb1/1-3:1.0/ttyUSB0", "usb-serial", "ftdi_sio"},
        {"ttyS0", 4, 64, "pnp0/00:05", "pnp", "serial", 4},
        {"ttyS1", 4, 65, "platform/serial8250", "platform", "serial8250", 0},
        {"ttyS3", 4, 67, "platform/serial8250", "platform", "serial8250", 0},
        // A card's ports: counted, not spelled, in order.
        {"ttyS10", 4, 74, "pci0000:00/0000:03:00.0", "pci", "serial", 4},
        {"ttyS2", 4, 66, "pci0000:00/0000:03:00.0", "pci", "serial", 4},
        // Listed by sysfs, but no node: nothing to open.
        {"ttyS4", 4, 68, "pci0000:00/0000:03:00.0", "pci", "serial", 4, false},
        {"tty1", 4, 1},
    };
    for (const FakeTty& tty : ttys) {
        ASSERT_TRUE(tree.addTty(tty)) << tty.name;
    }
    ASSERT_TRUE(tree.addNode("serial/by-id/usb-Sensor_if00"));
    // A bare node whose name starts with tty but has no entry added through addTty: it must not be
    // listed.
    ASSERT_TRUE(tree.addNode("ttyprintk"));
    // The order is not that of adding: ttyACM0 comes before ttyUSB0, UARTs follow USB ports, and
    // by-id names come last. Results start with /dev, not with the fake root.
    EXPECT_EQ(qrk::listSerialPorts(tree.root()),
              (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1",
                                        "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10",
                                        "/dev/serial/by-id/usb-Sensor_if00"}));
}

TEST(SerialPortList, PlaceholderUartsAloneAreNoPorts) {
    qrk::test::FakeDeviceTree tree;
    ASSERT_FALSE(tree.root().empty());
    // Minors 64 to 67 become ttyS0 to ttyS3.
    for (unsigned minor = 64; minor < 68; ++minor) {
        // Kept in a variable because the row below only borrows its characters.
        const std::string name = "ttyS" + std::to_string(minor - 64);
        ASSERT_TRUE(tree.addTty(
            {name.c_str(), 4, minor, "platform/serial8250", "platform", "serial8250", 0}));
    }
    EXPECT_EQ(qrk::listSerialPorts(tree.root()), std::vector<std::string>());
}

TEST(SerialPortList, AnEmptyTreeHasNoPorts) {
    qrk::test::FakeDeviceTree tree;
    // Makes sure that the tree exists, so that an empty list means no ports and not a failed
    // setup.
    ASSERT_FALSE(tree.root().empty());
    EXPECT_EQ(qrk::listSerialPorts(tree.root()), std::vector<std::string>());
}

}  // namespace
