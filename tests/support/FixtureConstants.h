#pragma once

// Facts that several tests share: the simulator's two sensor models as its
// --help states them, the stop command, and what the common fixtures under
// tests/data hold.

#include <chrono>

namespace qrk::test {

// The command that stops the sensor's scan stream (laser off); the last one a
// sensor gets from a client that ends cleanly.
inline constexpr char STOP_COMMAND[] = "QT";

struct SensorModel {
    const char* name;  // as urg-sim's --model takes it
    int firstStep;     // first and last measurable step
    int lastStep;
    int frontStep;  // the step straight ahead (angle 0)
    int stepsPerTurn;
    long minRangeMm;  // bounds of a valid range, inclusive
    long maxRangeMm;
    std::chrono::milliseconds scanPeriod;

    int stepCount() const { return lastStep - firstStep + 1; }
    double degreesPerStep() const { return 360.0 / stepsPerTurn; }
};

inline constexpr SensorModel A240_MODEL{"A240", 44, 725, 384, 1024, 20, 5600,
                                        std::chrono::milliseconds(100)};
inline constexpr SensorModel C270_MODEL{"C270", 0, 1080, 540, 1440, 23, 30000,
                                        std::chrono::milliseconds(25)};

// tests/data/unit-metre.txt: one metre straight ahead and one to the left
// (+90 degrees), and the snapshot the viewer writes of it.
inline constexpr char UNIT_METRE_FIXTURE[] = "unit-metre.txt";
inline constexpr char UNIT_METRE_LINES[] = "0 1000 1000 0\n90 1000 -4.37114e-05 1000\n";

}  // namespace qrk::test
