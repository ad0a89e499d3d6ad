// SPDX-License-Identifier: Apache-2.0
#include "SensorLink.h"

#include <cstdio>
#include <cstdlib>

#include "ProcessState.h"

namespace {

// The first USB modem-class serial port; the library lets URG_DEVICE name
// another one.
constexpr char device[] = "/dev/ttyACM0";
constexpr long BAUD_RATE = 115200;
constexpr int EXIT_NO_SENSOR = 1;

}  // namespace

void initLaser() {
    if (urg.connect(device, BAUD_RATE)) {
        return;
    }
    std::printf("UrgCtrl::connect: %s\n", urg.what());
    std::exit(EXIT_NO_SENSOR);
}
