// SPDX-License-Identifier: Apache-2.0
#include "DeviceAddress.h"

#include <gtest/gtest.h>

#include <ostream>

#include "CaseName.h"

namespace {

using qrk::Transport;

// Runs parseDeviceAddress over two tables, one of texts it accepts and one of texts it refuses. An
// accepted text is checked by its transport, its port, and its path or host; a refused one by the
// kind of failure and the exact detail text. Each case becomes a test of its own, named by its
// `name` field and shown in reports by the device text.
struct AddressCase {
    const char* name;
    const char* device;
    Transport transport;
    const char* pathOrHost;
    unsigned port;
};

// gtest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of the struct
// it prints.
void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << '"' << c.device << '"';  // quoted, so the empty one shows too
}

// The paths here contain a slash, and that keeps the colon in "usb-x:1.0" from being read as the
// start of a port. A serial device has port 0, and a network address without a port gets 10940.
// Brackets are taken off an IPv6 host, but the interface after "%" stays part of it.
const AddressCase ADDRESS_CASES[] = {
    {"DevicePath", "/dev/ttyACM0", Transport::Serial, "/dev/ttyACM0", 0},
    {"RelativePath", "./sensor-link", Transport::Serial, "./sensor-link", 0},
    // A path is a path, colons and all.
    {"PathWithAColon", "/dev/serial/by-id/usb-x:1.0", Transport::Serial,
     "/dev/serial/by-id/usb-x:1.0", 0},
    {"Ipv4WithoutPort", "192.168.0.10", Transport::Tcp, "192.168.0.10", 10940},
    {"Ipv4WithPort", "192.168.0.10:10941", Transport::Tcp, "192.168.0.10", 10941},
    {"Ipv6InBrackets", "[::1]:10940", Transport::Tcp, "::1", 10940},
    {"Ipv6WithoutPort", "[fe80::1%eth0]", Transport::Tcp, "fe80::1%eth0", 10940},
    {"HostName", "sensor-3.lab.example", Transport::Tcp, "sensor-3.lab.example", 10940},
    {"HostNameWithPort", "localhost:1", Transport::Tcp, "localhost", 1},
    {"HighestPort", "10.0.0.1:65535", Transport::Tcp, "10.0.0.1", 65535},
    {"LinkLocalWithInterface", "[fe80::1%enp3s0]:10941", Transport::Tcp, "fe80::1%enp3s0", 10941},
    // Just above the link-local range: an address that needs no interface.
    {"SiteLocal", "[fec0::1]", Transport::Tcp, "fec0::1", 10940},
};

class DeviceAddressForm : public testing::TestWithParam<AddressCase> {};

TEST_P(DeviceAddressForm, IsReadAsAPathOrAHostAndPort) {
    const AddressCase& c = GetParam();
    qrk::Result<qrk::DeviceAddress> address = qrk::parseDeviceAddress(c.device);
    // Stops the test here on a refusal, since the lines below read the parsed address, which
    // exists only on success.
    ASSERT_TRUE(address.ok()) << address.detail();
    EXPECT_EQ(address->transport, c.transport);
    // pathOrHost serves both transports: it is compared with the path for a serial device and with
    // the host for a network one.
    EXPECT_EQ(c.transport == Transport::Serial ? address->path : address->host, c.pathOrHost);
    EXPECT_EQ(address->port, c.port);
}

INSTANTIATE_TEST_SUITE_P(Forms, DeviceAddressForm, testing::ValuesIn(ADDRESS_CASES),
                         qrk::test::CaseName());

struct BadCase {
    const char* name;
    const char* device;
    const char* detail;
    // The usual failure, so only the cases that expect another one have to name it.
    qrk::Failure failure = qrk::Failure::BadDeviceName;
};

void PrintTo(const BadCase& c, std::ostream* out) {
    *out << '"' << c.device << '"';  // quoted, so the empty one shows too
}

// For a missing interface the detail is the address in a form that would be accepted, with eth0 as
// an example and the port filled in: "[fe80::1]" gives "[fe80::1%eth0]:10940". Link-local
// addresses run from fe80 to febf, and the letters' case does not matter. A bad port is reported
// ahead of a missing interface. In the URL, "tcp" is taken as the host and everything after the
// colon as the port.
const BadCase BAD_CASES[] = {
    {"Empty", "", "empty"},
    {"NoHost", ":10940", "no host before the colon"},
    {"NoPort", "192.168.0.10:", "no port after the colon"},
    {"PortZero", "192.168.0.10:0", "port \"0\" is not 1 to 65535"},
    {"PortTooLarge", "192.168.0.10:65536", "port \"65536\" is not 1 to 65535"},
    {"PortNotANumber", "192.168.0.10:http", "port \"http\" is not 1 to 65535"},
    {"PortWithSign", "192.168.0.10:+80", "port \"+80\" is not 1 to 65535"},
    {"Ipv6WithoutBrackets", "::1", "an IPv6 address goes in brackets"},
    {"BracketsWithoutAnAddress", "[sensor]:10940", "no IPv6 address in the brackets"},
    {"UnclosedBracket", "[::1:10940", "no IPv6 address in the brackets"},
    {"JunkAfterBrackets", "[::1]x", "\"x\" after the brackets"},
    {"SpaceInName", "my sensor", "\" \" has no place in a host name"},
    {"UrlForm", "tcp://192.168.0.10", "port \"//192.168.0.10\" is not 1 to 65535"},
    // Every interface has the link-local network: the address must say which.
    {"LinkLocalWithoutInterface", "[fe80::1]:10941", "[fe80::1%eth0]:10941",
     qrk::Failure::InterfaceMissing},
    {"LinkLocalWithoutInterfaceOrPort", "[fe80::1]", "[fe80::1%eth0]:10940",
     qrk::Failure::InterfaceMissing},
    {"LinkLocalAtTheTopOfItsRange", "[FEBF::a:1]", "[FEBF::a:1%eth0]:10940",
     qrk::Failure::InterfaceMissing},
    {"LinkLocalWithABadPort", "[fe80::1]:0", "port \"0\" is not 1 to 65535"},
};

class DeviceAddressBad : public testing::TestWithParam<BadCase> {};

TEST_P(DeviceAddressBad, SaysWhatDoesNotFit) {
    const BadCase& c = GetParam();
    qrk::Result<qrk::DeviceAddress> address = qrk::parseDeviceAddress(c.device);
    EXPECT_FALSE(address.ok());
    EXPECT_EQ(address.failure(), c.failure);
    // The whole text is compared, so a change to the parser's wording must be made in the table as
    // well.
    EXPECT_EQ(address.detail(), c.detail);
}

INSTANTIATE_TEST_SUITE_P(Values, DeviceAddressBad, testing::ValuesIn(BAD_CASES),
                         qrk::test::CaseName());

}  // namespace
