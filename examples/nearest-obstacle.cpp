// SPDX-License-Identifier: Apache-2.0
// nearest-obstacle: the nearest thing the sensor sees in each scan, with its
// angle and the sensor's time stamp.
//
//     nearest-obstacle [DEVICE [SCANS]]
//
// DEVICE is a serial port's path (default /dev/ttyACM0) or an Ethernet
// sensor's HOST[:PORT]; SCANS the number of scans to show (default: until
// Ctrl-C). One line per scan:
//
//     time 12345 ms: nearest 0.850 m at 45.0 deg
//
// Angles are 0 straight ahead and positive to the sensor's left.

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <urg/Sensor.h>

namespace {

constexpr char DEFAULT_DEVICE[] = "/dev/ttyACM0";
constexpr double METRES_PER_MM = 0.001;
constexpr double DEGREES_PER_RADIAN = 180.0 / M_PI;

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

// The index of the nearest reading that is a distance (the others are the
// sensor's error codes), or -1 when there is none.
long nearestReading(const qrk::Scan& scan, const qrk::Geometry& geometry) {
    long nearest = -1;
    for (long i = 0; i < static_cast<long>(scan.rangesMm.size()); ++i) {
        const long rangeMm = scan.rangesMm[i];
        const bool isDistance =
            rangeMm >= geometry.minDistanceMm && rangeMm <= geometry.maxDistanceMm;
        if (isDistance && (nearest < 0 || rangeMm < scan.rangesMm[nearest])) {
            nearest = i;
        }
    }
    return nearest;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string device = argc > 1 ? argv[1] : DEFAULT_DEVICE;
    long scansWanted = 0;  // 0: until stopped
    if (argc > 2) {
        char* end = nullptr;
        scansWanted = std::strtol(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0' || scansWanted < 1) {
            std::fprintf(stderr,
                         "nearest-obstacle: SCANS must be a whole number above 0, not \"%s\"\n",
                         argv[2]);
            return 2;
        }
    }
    // Ctrl-C stops the stream before the program ends, so the laser goes off.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    qrk::Sensor sensor;
    if (!sensor.open(device) || !sensor.start()) {
        std::fprintf(stderr, "nearest-obstacle: %s\n", sensor.what());
        return 1;
    }
    const qrk::Geometry& geometry = sensor.geometry();
    qrk::Scan scan;  // reused: next() allocates nothing once it has room
    for (long shown = 0; !stopRequested && (scansWanted == 0 || shown < scansWanted); ++shown) {
        if (!sensor.next(scan)) {
            std::fprintf(stderr, "nearest-obstacle: %s\n", sensor.what());
            return 1;  // the destructor closes the link
        }
        const long nearest = nearestReading(scan, geometry);
        const long long timeMs = scan.sensorTime.time_since_epoch().count();
        if (nearest < 0) {
            std::printf("time %lld ms: no reading in range\n", timeMs);
        } else {
            std::printf("time %lld ms: nearest %.3f m at %.1f deg\n", timeMs,
                        scan.rangesMm[nearest] * METRES_PER_MM,
                        geometry.angleRad(static_cast<int>(nearest)) * DEGREES_PER_RADIAN);
        }
        std::fflush(stdout);
    }
    if (!sensor.close()) {
        std::fprintf(stderr, "nearest-obstacle: %s\n", sensor.what());
        return 1;
    }
    return 0;
}
