// SPDX-License-Identifier: Apache-2.0
// The public failure causes: their values stay what programs stored, and
// each is in the class a program decides by.

#include <urg/Failure.h>

#include <gtest/gtest.h>

namespace {

using qrk::Failure;
using qrk::FailureClass;

struct ClassCase {
    Failure cause;
    int value;  // as a program or the Python module may have kept it
    FailureClass kind;
};

// One cause of each kind the programs act on, and the first and last value.
const ClassCase CLASS_CASES[] = {
    {Failure::None, 0, FailureClass::None},
    {Failure::BadDeviceName, 1, FailureClass::BadInput},
    {Failure::UnsupportedBitRate, 7, FailureClass::BadInput},
    {Failure::NoSuchDevice, 3, FailureClass::Device},
    {Failure::NoReply, 13, FailureClass::Device},
    {Failure::StaleStream, 16, FailureClass::Passing},
    {Failure::LinkLost, 20, FailureClass::Device},
    {Failure::PortShared, 21, FailureClass::Passing},
    {Failure::NoScan, 22, FailureClass::Passing},
    {Failure::NoValidScan, 23, FailureClass::Passing},
    {Failure::NotConnected, 24, FailureClass::Misuse},
    {Failure::StopUnanswered, 25, FailureClass::Device},
};

TEST(FailureClass, CausesKeepTheirValuesAndClasses) {
    for (const ClassCase& c : CLASS_CASES) {
        EXPECT_EQ(static_cast<int>(c.cause), c.value);
        EXPECT_EQ(qrk::failureClass(c.cause), c.kind) << c.value;
    }
}

}  // namespace
