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

}  // namespace

RoomScene::RoomScene(const SensorModel& model) : model_(model) {}

std::vector<long> RoomScene::rangesMm(long scanIndex) const {
    const Point pillar{PILLAR_X_MM, PILLAR_Y_MM};
    const Point walker = walkerCentre(model_.scanPeriod() * scanIndex);
    std::vector<long> ranges;
    ranges.reserve(static_cast<std::size_t>(model_.lastMeasurementStep) + 1);
    for (int step = 0; step <= model_.lastMeasurementStep; ++step) {
        double angleRad = model_.stepAngleRad(step);
        Point direction{std::cos(angleRad), std::sin(angleRad)};
        double distanceMm = std::min({wallDistanceMm(direction),
                                      circleDistanceMm(direction, pillar, PILLAR_RADIUS_MM),
                                      circleDistanceMm(direction, walker, WALKER_RADIUS_MM)});
        if (distanceMm > static_cast<double>(model_.maxDistanceMm)) {
            ranges.push_back(NO_ECHO_CODE);
        } else {
            ranges.push_back(std::lround(distanceMm));
        }
    }
    return ranges;
}

}  // namespace qrk::sim
