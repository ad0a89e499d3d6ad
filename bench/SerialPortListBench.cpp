// SPDX-License-Identifier: Apache-2.0
// Cost of listing the serial ports, which a failure text does once: on this
// machine, and on a fake tree shaped like a typical PC's (a built-in UART,
// the 8250 driver's placeholder ttyS nodes, virtual consoles, two USB ports).
#include "SerialPortList.h"

#include <benchmark/benchmark.h>

#include <string>

#include "FakeDeviceTree.h"

namespace {

using qrk::test::FakeTty;

// What a PC's kernel usually makes: 32 ttyS nodes (8250.nr_uarts), one with
// a UART behind it, and 63 virtual consoles.
constexpr unsigned PLACEHOLDER_UARTS = 31;
constexpr unsigned VIRTUAL_CONSOLES = 63;
constexpr unsigned UART_MAJOR = 4;
constexpr unsigned FIRST_UART_MINOR = 64;
constexpr int PORT_16550A = 4;

void listOnThisMachine(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qrk::listSerialPorts());
    }
}
BENCHMARK(listOnThisMachine)->Unit(benchmark::kMicrosecond);

void listOnATypicalPc(benchmark::State& state) {
    qrk::test::FakeDeviceTree tree;
    bool made =
        tree.addTty(
            {"ttyS0", UART_MAJOR, FIRST_UART_MINOR, "pnp0/00:05", "pnp", "serial", PORT_16550A}) &&
        tree.addTty({"ttyACM0", 166, 0, "usb1/1-2:1.0", "usb", "cdc_acm"}) &&
        tree.addTty({"ttyUSB0", 188, 0, "usb1/1-3:1.0/ttyUSB0", "usb-serial", "ftdi_sio"}) &&
        tree.addNode("serial/by-id/usb-Sensor_if00");
    for (unsigned i = 1; i <= PLACEHOLDER_UARTS; ++i) {
        const std::string name = "ttyS" + std::to_string(i);
        made = tree.addTty({name.c_str(), UART_MAJOR, FIRST_UART_MINOR + i, "platform/serial8250",
                            "platform", "serial8250", 0}) &&
               made;
    }
    for (unsigned i = 1; i <= VIRTUAL_CONSOLES; ++i) {
        const std::string name = "tty" + std::to_string(i);
        made = tree.addTty({name.c_str(), UART_MAJOR, i}) && made;
    }
    if (!made) {
        state.SkipWithError("the fake tree could not be made");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(qrk::listSerialPorts(tree.root()));
    }
    state.SetLabel(std::to_string(qrk::listSerialPorts(tree.root()).size()) + " ports listed");
}
BENCHMARK(listOnATypicalPc)->Unit(benchmark::kMicrosecond);

}  // namespace
