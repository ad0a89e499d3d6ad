// SPDX-License-Identifier: Apache-2.0
#pragma once

// A simulated sensor of one class for the fuzz targets: the simulator's own
// responder, so the replies are the ones urg-sim sends, and its stream's
// scans one after another.

#include <chrono>
#include <optional>
#include <string>

#include "RoomScene.h"
#include "ScipResponder.h"
#include "SensorModel.h"

namespace fuzz {

class SimSensor {
  public:
    // Aborts when the class is unknown: the targets name only the simulator's.
    SimSensor(const char* className, bool bootsInScip1);
    SimSensor(const SimSensor&) = delete;
    SimSensor& operator=(const SimSensor&) = delete;

    // The reply bytes to `command` (no LF), received `sinceStart` after the
    // session began; empty when the sensor says nothing.
    std::string respond(const std::string& command, std::chrono::milliseconds sinceStart);

    // The running stream's next scan reply after the last command; nothing
    // when no stream runs.
    std::optional<std::string> nextScan();

    const qrk::sim::SensorModel& model() const { return model_; }

  private:
    qrk::sim::SensorModel model_;
    qrk::sim::RoomScene scene_;
    qrk::sim::ScipResponder responder_;
    long nextScanIndex_ = 0;
};

}  // namespace fuzz
