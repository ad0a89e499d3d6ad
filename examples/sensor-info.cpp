// SPDX-License-Identifier: Apache-2.0
// sensor-info: who the sensor is and how it measures.
//
//     sensor-info [DEVICE]
//
// DEVICE is a serial port's path (default /dev/ttyACM0) or an Ethernet
// sensor's HOST[:PORT]. The laser stays off.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include <urg/Sensor.h>

namespace {

// Opens one sensor, prints what it reports as labelled lines on standard output, then closes it.
// Identity, geometry and link details are all read between open() and close(). A failure of either
// call goes to standard error with exit code 1, so a failed close can follow a complete report.
constexpr char DEFAULT_DEVICE[] = "/dev/ttyACM0";
constexpr double DEGREES_PER_RADIAN = 180.0 / M_PI;

void show(const char* name, const std::string& value) {
    // An empty value prints as "(not sent)", so a field the sensor left out still gets its line.
    std::printf("%s: %s\n", name, value.empty() ? "(not sent)" : value.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string device = argc > 1 ? argv[1] : DEFAULT_DEVICE;
    qrk::Sensor sensor;
    if (!sensor.open(device)) {
        std::fprintf(stderr, "sensor-info: %s\n", sensor.what());
        return 1;
    }
    const qrk::SensorIdentity& identity = sensor.identity();
    show("Vendor", identity.vendor);
    show("Product", identity.product);
    show("Firmware", identity.firmware);
    show("Serial number", identity.serialNumber);
    show("Model", identity.model);

    const qrk::Geometry& geometry = sensor.geometry();
    std::printf("Distances: %ld to %ld mm\n", geometry.minDistanceMm, geometry.maxDistanceMm);
    std::printf("Steps: %d to %d, front %d, %d per turn\n", geometry.firstStep, geometry.lastStep,
                geometry.frontStep, geometry.stepsPerTurn);
    // Readings are indexed from 0, so the last angle is taken at stepCount() - 1. Radians become
    // degrees only here: 0.5 rad prints as 28.65.
    std::printf("Readings per scan: %d, %.2f to %.2f deg, %.4f deg apart\n", geometry.stepCount(),
                geometry.angleRad(0) * DEGREES_PER_RADIAN,
                geometry.angleRad(geometry.stepCount() - 1) * DEGREES_PER_RADIAN,
                geometry.angularResolutionRad() * DEGREES_PER_RADIAN);
    // A floating-point duration keeps the fraction without a cast: 12,500 microseconds prints as
    // 12.5 ms.
    const auto periodMs = std::chrono::duration<double, std::milli>(geometry.scanPeriod());
    std::printf("Scan period: %.1f ms (%d rpm)\n", periodMs.count(), geometry.motorRpm);

    const qrk::LinkInfo& link = sensor.link();
    if (link.transport == qrk::Transport::Serial) {
        std::printf("Link: serial port %s at %ld bit/s\n", link.device.c_str(), link.bitRateBps);
    } else {
        std::printf("Link: network %s\n", link.device.c_str());
    }
    if (!sensor.close()) {
        std::fprintf(stderr, "sensor-info: %s\n", sensor.what());
        return 1;
    }
    return 0;
}
