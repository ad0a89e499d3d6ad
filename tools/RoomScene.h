// SPDX-License-Identifier: Apache-2.0
#pragma once

// The default scene: a rectangular room around the sensor, off centre, with a
// pillar, an open door and a person walking a slow loop. Ranges come from ray
// casting, so the static parts are exact geometry a test can recompute.
//
// Coordinates in millimetres, the sensor at the origin looking along +x, +y to
// its left (counter-clockwise positive, as the step angles).

#include <chrono>

#include "Scene.h"
#include "SensorModel.h"

namespace qrk::sim {

class RoomScene : public Scene {
  public:
    // Walls: the room spans x from BACK to FRONT and y from RIGHT to LEFT.
    static constexpr double FRONT_WALL_X_MM = 3000.0;
    static constexpr double BACK_WALL_X_MM = -1500.0;
    static constexpr double LEFT_WALL_Y_MM = 2500.0;
    static constexpr double RIGHT_WALL_Y_MM = -2000.0;
    // An open door in the left wall: rays through it hit nothing.
    static constexpr double DOOR_FROM_X_MM = -1000.0;
    static constexpr double DOOR_TO_X_MM = -200.0;
    // A round pillar on the right, clear of the rays that reach the front wall.
    static constexpr double PILLAR_X_MM = 1500.0;
    static constexpr double PILLAR_Y_MM = -1400.0;
    static constexpr double PILLAR_RADIUS_MM = 200.0;
    // A person (a circle) walking an ellipse on the left half, y > 0 always, so
    // rays to the right of straight ahead never meet them.
    static constexpr double WALKER_LOOP_X_MM = 1000.0;
    static constexpr double WALKER_LOOP_Y_MM = 1000.0;
    static constexpr double WALKER_LOOP_HALF_WIDTH_MM = 700.0;
    static constexpr double WALKER_LOOP_HALF_DEPTH_MM = 450.0;
    static constexpr double WALKER_RADIUS_MM = 250.0;
    static constexpr std::chrono::milliseconds WALKER_LAP{20000};

    // With reflectors (--scene reflectors): a retro-reflective marker flush
    // on the front wall, right of straight ahead, that gives the wall's
    // distance at MARKER_INTENSITY; and a glass pane before the back wall
    // on the right that gives two echoes, the pane (PANE_INTENSITY) and the
    // wall behind it. Every other surface is PLAIN_INTENSITY.
    static constexpr double MARKER_FROM_Y_MM = -400.0;
    static constexpr double MARKER_TO_Y_MM = -200.0;
    static constexpr long MARKER_INTENSITY = 12 * PLAIN_INTENSITY;
    static constexpr double PANE_X_MM = -1000.0;
    static constexpr double PANE_FROM_Y_MM = -1800.0;
    static constexpr double PANE_TO_Y_MM = -600.0;
    static constexpr long PANE_INTENSITY = 300;

    explicit RoomScene(const SensorModel& model, bool reflectors = false);

    std::vector<long> rangesMm(long scanIndex) const override;
    scip::ScanData returns(long scanIndex) const override;

  private:
    SensorModel model_;
    bool reflectors_;
};

}  // namespace qrk::sim
