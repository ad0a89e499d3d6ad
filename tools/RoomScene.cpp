// SPDX-License-Identifier: Apache-2.0
#include "RoomScene.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qrk::sim {

namespace {

constexpr double NO_HIT = std::numeric_limits<double>::infinity();

struct Point {
    double xMm;
    double yMm;
};

// Distance along the unit ray `direction` from the origin to where it leaves
// the room, or NO_HIT when it leaves through the door.
double wallDistanceMm(Point direction) {
    double alongX = NO_HIT;
    if (direction.xMm > 0) {
        alongX = RoomScene::FRONT_WALL_X_MM / direction.xMm;
    } else if (direction.xMm < 0) {
        alongX = RoomScene::BACK_WALL_X_MM / direction.xMm;
    }
    double alongY = NO_HIT;
    if (direction.yMm > 0) {
        alongY = RoomScene::LEFT_WALL_Y_MM / direction.yMm;
    } else if (direction.yMm < 0) {
        alongY = RoomScene::RIGHT_WALL_Y_MM / direction.yMm;
    }
    if (alongY < alongX && direction.yMm > 0) {
        double xAtWall = alongY * direction.xMm;
        if (xAtWall > RoomScene::DOOR_FROM_X_MM && xAtWall < RoomScene::DOOR_TO_X_MM) {
            return NO_HIT;
        }
    }
    return std::min(alongX, alongY);
}

// Distance along the unit ray `direction` from the origin to the near side of
// a circle, or NO_HIT when the ray misses it.
double circleDistanceMm(Point direction, Point centre, double radiusMm) {
    double along = direction.xMm * centre.xMm + direction.yMm * centre.yMm;
    double squaredMiss = centre.xMm * centre.xMm + centre.yMm * centre.yMm - along * along;
    double squaredRadius = radiusMm * radiusMm;
    if (along <= 0 || squaredMiss > squaredRadius) {
        return NO_HIT;
    }
    return along - std::sqrt(squaredRadius - squaredMiss);
}

// Where the walker is `sinceStart` into the run: one lap every WALKER_LAP.
Point walkerCentre(std::chrono::microseconds sinceStart) {
    using Ms = std::chrono::duration<double, std::milli>;
    double intoLapMs = Ms(sinceStart % RoomScene::WALKER_LAP).count();
    double phaseRad = 2.0 * M_PI * intoLapMs / Ms(RoomScene::WALKER_LAP).count();
    return {
        RoomScene::WALKER_LOOP_X_MM + RoomScene::WALKER_LOOP_HALF_WIDTH_MM * std::cos(phaseRad),
        RoomScene::WALKER_LOOP_Y_MM + RoomScene::WALKER_LOOP_HALF_DEPTH_MM * std::sin(phaseRad)};
}

// The returns of one ray, nearest first.
struct RayReturns {
    int count = 0;
    double rangesMm[2] = {};
    long intensities[2] = {};
};

// What the ray `direction` meets with `walker` where it is: the nearest
// solid surface, and with `reflectors` the pane before it and the marker on it.
RayReturns castRay(Point direction, Point walker, bool reflectors) {
    const Point pillar{RoomScene::PILLAR_X_MM, RoomScene::PILLAR_Y_MM};
    const double wallMm = wallDistanceMm(direction);
    const double solidMm =
        std::min({wallMm, circleDistanceMm(direction, pillar, RoomScene::PILLAR_RADIUS_MM),
                  circleDistanceMm(direction, walker, RoomScene::WALKER_RADIUS_MM)});
    RayReturns ray;
    if (reflectors && direction.xMm < 0) {
        const double paneMm = RoomScene::PANE_X_MM / direction.xMm;
        const double yAtPane = paneMm * direction.yMm;
        if (paneMm < solidMm && yAtPane > RoomScene::PANE_FROM_Y_MM &&
            yAtPane < RoomScene::PANE_TO_Y_MM) {
            ray.rangesMm[ray.count] = paneMm;
            ray.intensities[ray.count++] = RoomScene::PANE_INTENSITY;
        }
    }
    long intensity = PLAIN_INTENSITY;
    if (reflectors && solidMm == wallMm && direction.xMm > 0) {
        const double yAtWall = wallMm * direction.yMm;
        const bool onFrontWall = wallMm * direction.xMm >= RoomScene::FRONT_WALL_X_MM - 1e-6;
        if (onFrontWall && yAtWall > RoomScene::MARKER_FROM_Y_MM &&
            yAtWall < RoomScene::MARKER_TO_Y_MM) {
            intensity = RoomScene::MARKER_INTENSITY;
        }
    }
    ray.rangesMm[ray.count] = solidMm;
    ray.intensities[ray.count++] = intensity;
    return ray;
}

}  // namespace

RoomScene::RoomScene(const SensorModel& model, bool reflectors)
    : model_(model), reflectors_(reflectors) {}

std::vector<long> RoomScene::rangesMm(long scanIndex) const {
    return returns(scanIndex).values;
}

scip::ScanData RoomScene::returns(long scanIndex) const {
    const Point walker = walkerCentre(model_.scanPeriod() * scanIndex);
    const auto steps = static_cast<std::size_t>(model_.lastMeasurementStep) + 1;
    scip::ScanData scan;
    scan.values.reserve(steps);
    for (int step = 0; step <= model_.lastMeasurementStep; ++step) {
        double angleRad = model_.stepAngleRad(step);
        const RayReturns ray =
            castRay({std::cos(angleRad), std::sin(angleRad)}, walker, reflectors_);
        std::uint8_t count = 0;
        for (int echo = 0; echo < scip::MAX_ECHOES; ++echo) {
            const bool seen =
                echo < ray.count && ray.rangesMm[echo] <= static_cast<double>(model_.maxDistanceMm);
            scan.echoRanges.push_back(seen ? std::lround(ray.rangesMm[echo]) : 0);
            scan.echoIntensities.push_back(seen ? ray.intensities[echo] : 0);
            count = static_cast<std::uint8_t>(count + (seen ? 1 : 0));
        }
        if (count == 0) {  // nothing within reach: the error code, no intensity
            scan.echoRanges[scan.echoRanges.size() - scip::MAX_ECHOES] = NO_ECHO_CODE;
            count = 1;
        }
        scan.echoCounts.push_back(count);
        scan.values.push_back(scan.echoRanges[scan.echoRanges.size() - scip::MAX_ECHOES]);
        scan.intensities.push_back(
            scan.echoIntensities[scan.echoIntensities.size() - scip::MAX_ECHOES]);
    }
    return scan;
}

}  // namespace qrk::sim
