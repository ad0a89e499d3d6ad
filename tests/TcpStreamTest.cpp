// SPDX-License-Identifier: Apache-2.0
#include "TcpStream.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// A link-local address reached without a device string, as a host name that
// stands for one would be: the connect itself finds the interface missing.
TEST(TcpStream, ALinkLocalAddressWithoutItsInterfaceIsNamedSo) {
    qrk::Result<std::unique_ptr<qrk::TcpStream>> connection =
        qrk::TcpStream::connect("fe80::1", 10941, qrk::Deadline::after(1s));
    ASSERT_FALSE(connection.ok());
    EXPECT_EQ(connection.failure(), qrk::Failure::InterfaceMissing);
    EXPECT_EQ(connection.detail(), "[fe80::1%eth0]:10941");
}

}  // namespace
