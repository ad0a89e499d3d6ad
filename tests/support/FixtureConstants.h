#pragma once

// Facts that several tests share: the simulator's two sensor models as its
// --help states them, the stop command, and what the common fixtures under
// tests/data hold.

namespace qrk::test {

// The command that stops the sensor's scan stream (laser off); the last one a
// sensor gets from a client that ends cleanly.
inline constexpr char STOP_COMMAND[] = "QT";

struct SimulatedModel {
    int firstStep;  // first and last measurable step
    int lastStep;
    int frontStep;  // the step straight ahead (angle 0)
    int stepsPerTurn;
    long minDistanceMm;  // bounds of a valid range, inclusive
    long maxDistanceMm;

    int stepCount() const { return lastStep - firstStep + 1; }
    double degreesPerStep() const { return 360.0 / stepsPerTurn; }
};

// urg-sim --model A240 and --model C270.
inline constexpr SimulatedModel A240_MODEL{44, 725, 384, 1024, 20, 5600};
inline constexpr SimulatedModel C270_MODEL{0, 1080, 540, 1440, 23, 30000};

// tests/data/unit-metre.txt: one metre straight ahead and one to the left
// (+90 degrees), and the snapshot the viewer writes of it.
inline constexpr char UNIT_METRE_FIXTURE[] = "unit-metre.txt";
inline constexpr char UNIT_METRE_LINES[] = "0 1000 1000 0\n90 1000 -4.37114e-05 1000\n";

}  // namespace qrk::test
