// SPDX-License-Identifier: Apache-2.0
#include "SimSensor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

qrk::sim::SensorModel modelNamed(const char* className) {
    std::optional<qrk::sim::SensorModel> model = qrk::sim::sensorModelNamed(className);
    if (!model) {
        std::fprintf(stderr, "SimSensor: the simulator has no sensor class %s\n", className);
        std::abort();
    }
    return *model;
}

}  // namespace

// The scene and the responder are built from model_, so model_ must stay declared before both in
// the header.
SimSensor::SimSensor(const char* className, bool bootsInScip1)
    : model_(modelNamed(className)),
      scene_(model_),
      responder_(model_, scene_, qrk::sim::UnitSetup{bootsInScip1}) {}

std::string SimSensor::respond(const std::string& command, std::chrono::milliseconds sinceStart) {
    // A stream sends the scans that end after its command came.
    const long scanAtCommand = static_cast<long>(sinceStart / model_.scanPeriod()) + 1;
    // The maximum keeps the index from moving back over scans already handed out. With a 100 ms
    // period, a command at 250 ms gives 2 + 1 = 3, but an index already at 5 stays 5.
    nextScanIndex_ = std::max(nextScanIndex_, scanAtCommand);
    return responder_.respond(command, sinceStart).bytes;
}

// The index moves on even when the responder returns nothing.
std::optional<std::string> SimSensor::nextScan() {
    return responder_.scanReply(nextScanIndex_++);
}

}  // namespace fuzz
