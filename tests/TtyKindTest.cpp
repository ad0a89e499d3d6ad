// SPDX-License-Identifier: Apache-2.0
#include "TtyKind.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

#include "CaseName.h"
#include "FakeDeviceTree.h"

namespace {

using qrk::test::operator<<;

using qrk::TtyKind;
using qrk::test::FakeTty;

// Checks how a serial device's kind is found from a sysfs tree and from its device number. Each
// KindCase fills a fresh fake tree with its entries, asks ttyKindOf for the kind and compares that
// and what carriesItsRate says of it. A last test puts several devices in one tree and asks by
// name which of them are UARTs in service.
struct KindCase {
    const char* name;
    std::vector<FakeTty> inTree;  // what sysfs lists; empty: nothing at all
    unsigned major;
    unsigned minor;
    TtyKind kind;
    std::optional<bool> carriesItsRate;
};

// The major and minor numbers here must agree with those of the cases below that use the entry.
const FakeTty USB_MODEM{"ttyACM0", 166, 0, "pci0000:00/usb1/1-2/1-2:1.0", "usb", "cdc_acm"};
const FakeTty USB_ADAPTER{"ttyUSB0",    188,       0, "pci0000:00/usb1/1-3/1-3:1.0/ttyUSB0",
                          "usb-serial", "ftdi_sio"};
// Same major as the placeholder and the console below, so the number's major alone cannot tell the
// three apart.
const FakeTty BUILT_IN_UART{"ttyS0", 4, 64, "pnp0/00:05", "pnp", "serial", 4};
const FakeTty PLACEHOLDER_UART{"ttyS1", 4, 65, "platform/serial8250", "platform", "serial8250", 0};
// An ARM board's UART: another major, known only through sysfs.
const FakeTty BOARD_UART{"ttyAMA0", 204, 64, "platform/fe201000.serial", "amba", "uart-pl011", 32};
// Major 4 like the serial ports, but minor 1 where ttyS0 has 64.
const FakeTty CONSOLE{"tty1", 4, 1};

// std::nullopt means that carriesItsRate has no answer, which goes with Unknown throughout; false
// is a definite no.
const KindCase KIND_CASES[] = {
    {"UsbModem", {USB_MODEM}, 166, 0, TtyKind::UsbModem, false},
    {"UsbSerialAdapter", {USB_ADAPTER}, 188, 0, TtyKind::UsbSerialAdapter, true},
    {"BuiltInUart", {BUILT_IN_UART}, 4, 64, TtyKind::Uart, true},
    {"PlaceholderUart", {PLACEHOLDER_UART}, 4, 65, TtyKind::Unknown, std::nullopt},
    {"BoardUart", {BOARD_UART}, 204, 64, TtyKind::Uart, true},
    {"VirtualConsole", {CONSOLE}, 4, 1, TtyKind::Unknown, std::nullopt},
    // A modem-class driver on a number sysfs would say otherwise about.
    {"SysfsBeforeTheNumber",
     {{"ttyACM0", 188, 5, "usb1/1-2:1.0", "usb", "cdc_acm"}},
     188,
     5,
     TtyKind::UsbModem,
     false},
    // Without sysfs, the drivers' fixed numbers.
    {"NoSysfsUsbModem", {}, 166, 3, TtyKind::UsbModem, false},
    {"NoSysfsUsbSerialAdapter", {}, 188, 1, TtyKind::UsbSerialAdapter, true},
    {"NoSysfsUart", {}, 4, 64, TtyKind::Uart, true},
    {"NoSysfsConsole", {}, 4, 1, TtyKind::Unknown, std::nullopt},
    {"NoSysfsPseudoTerminal", {}, 136, 2, TtyKind::Unknown, std::nullopt},
};

class TtyKindOf : public testing::TestWithParam<KindCase> {};

// The number is passed in every case, so those with an entry show that the tree comes first: 188
// with cdc_acm is a modem, while 188 without a tree is an adapter.
TEST_P(TtyKindOf, ComesFromTheDeviceTreeThenTheDeviceNumber) {
    const KindCase& c = GetParam();
    qrk::test::FakeDeviceTree tree;
    ASSERT_FALSE(tree.root().empty());
    for (const FakeTty& tty : c.inTree) {
        ASSERT_TRUE(tree.addTty(tty)) << tty.name;
    }
    const TtyKind kind = qrk::ttyKindOf(c.major, c.minor, tree.root());
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(qrk::carriesItsRate(kind), c.carriesItsRate);
}

INSTANTIATE_TEST_SUITE_P(Devices, TtyKindOf, testing::ValuesIn(KIND_CASES), qrk::test::CaseName());

// All devices share one tree, so an answer must come from the entry of the name asked for. ttyS9
// is not in the tree at all.
TEST(TtyKind, OnlyUartsWithHardwareAreInService) {
    qrk::test::FakeDeviceTree tree;
    ASSERT_FALSE(tree.root().empty());
    for (const FakeTty& tty : {BUILT_IN_UART, PLACEHOLDER_UART, BOARD_UART, CONSOLE, USB_MODEM}) {
        ASSERT_TRUE(tree.addTty(tty)) << tty.name;
    }
    EXPECT_TRUE(qrk::isUartInService("ttyS0", tree.root()));
    EXPECT_TRUE(qrk::isUartInService("ttyAMA0", tree.root()));
    EXPECT_FALSE(qrk::isUartInService("ttyS1", tree.root()));
    EXPECT_FALSE(qrk::isUartInService("tty1", tree.root()));
    EXPECT_FALSE(qrk::isUartInService("ttyACM0", tree.root()));
    EXPECT_FALSE(qrk::isUartInService("ttyS9", tree.root()));
}

}  // namespace
