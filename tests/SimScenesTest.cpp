// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ReplayScene.h"
#include "RoomScene.h"

namespace sim = qrk::sim;

namespace {

using qrk::test::operator<<;

constexpr double DEG = M_PI / 180.0;

// The lookup's result is dereferenced unchecked, so className has to be a class the simulator
// knows.
sim::SensorModel model(const char* className) {
    return *sim::sensorModelNamed(className);
}

// The step's angle, worked out here rather than taken from the model.
double angleRad(const sim::SensorModel& m, int step) {
    // Zero is straight ahead and positive angles are to the left. With 1024 steps a turn and front
    // step 384, step 640 is 256 / 1024 of a turn, or 90 degrees.
    return 2.0 * M_PI * (step - m.frontStep) / m.stepsPerTurn;
}

class RoomSceneModel : public ::testing::TestWithParam<const char*> {
  protected:
    // The order of these members matters: they are initialized as declared, the model from the
    // name and the room from the model.
    const char* className = GetParam();
    sim::SensorModel m = model(className);
    sim::RoomScene room{m};
};

}  // namespace

TEST_P(RoomSceneModel, StaticWallsAreExactGeometry) {
    // Several scans, because the walls must not change while the walker moves.
    for (long scan : {0L, 37L, 123L}) {
        std::vector<long> ranges = room.rangesMm(scan);
        // The vector is indexed by step number from 0, not from the first step measured, so a step
        // can be used directly as an index.
        ASSERT_EQ(ranges.size(), static_cast<std::size_t>(m.lastMeasurementStep) + 1);
        EXPECT_EQ(ranges[static_cast<std::size_t>(m.frontStep)], 3000);
        int checked = 0;
        for (int step = 0; step <= m.lastMeasurementStep; ++step) {
            double angle = angleRad(m, step);
            // Right of straight ahead, up to the front wall's right corner: the front wall.
            if (angle <= 0 && angle > -33 * DEG) {
                // The front wall is 3000 mm ahead, so a ray at this angle travels 3000 /
                // cos(angle). The limit of -33 degrees stays just short of the corner with the
                // right wall at atan(2000 / 3000), about 33.7 degrees.
                EXPECT_EQ(ranges[static_cast<std::size_t>(step)],
                          std::lround(3000.0 / std::cos(angle)))
                    << "step " << step;
                ++checked;
            }
            // Between the pillar and the back-right corner: the right wall.
            if (angle < -50 * DEG && angle > -126 * DEG) {
                // The right wall is 2000 mm to the side, and the sine is negative there. The
                // pillar ends near -48.6 degrees, so starting at -50 clears it.
                EXPECT_EQ(ranges[static_cast<std::size_t>(step)],
                          std::lround(2000.0 / -std::sin(angle)))
                    << "step " << step;
                ++checked;
            }
        }
        // Guards against conditions that match no step and so check nothing. On the A240 grid 94
        // front and 216 right wall steps qualify.
        EXPECT_GT(checked, 200);
    }
}

TEST_P(RoomSceneModel, PillarDoorAndWalkerShowUp) {
    std::vector<long> first = room.rangesMm(0);
    int pillarStep =
        m.frontStep +
        static_cast<int>(std::lround(std::atan2(-1400.0, 1500.0) * m.stepsPerTurn / (2 * M_PI)));
    // The near face of the pillar: the distance to its centre less its 200 mm radius, about 1852
    // mm. The nearest step may miss the centre slightly, hence the tolerance.
    double pillarDistance = std::hypot(1500.0, 1400.0) - 200.0;
    EXPECT_NEAR(first[static_cast<std::size_t>(pillarStep)], pillarDistance, 5);

    int noEcho = 0;
    // A step without an echo must lie within the door's angles on the left; every other step must
    // give a distance the model can measure.
    for (int step = m.firstStep; step <= m.lastStep; ++step) {
        long range = first[static_cast<std::size_t>(step)];
        if (range == sim::NO_ECHO_CODE) {
            ++noEcho;
            double angle = angleRad(m, step);
            EXPECT_GT(angle, 94 * DEG) << "step " << step << ": not the door";
            EXPECT_LT(angle, 112 * DEG) << "step " << step << ": not the door";
        } else {
            EXPECT_GE(range, m.minDistanceMm);
            EXPECT_LE(range, m.maxDistanceMm);
        }
    }
    EXPECT_GT(noEcho, 10) << "the door is missing";

    // The walker moves on the left only, and the same scan is always the same.
    std::vector<long> later = room.rangesMm(std::chrono::seconds(5) / m.scanPeriod());
    // Asked for again after a later scan, so the ranges have to depend on the scan number and not
    // on earlier calls.
    EXPECT_EQ(room.rangesMm(0), first);
    EXPECT_NE(later, first);
    for (int step = 0; step <= m.frontStep; ++step) {
        EXPECT_EQ(later[static_cast<std::size_t>(step)], first[static_cast<std::size_t>(step)]);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, RoomSceneModel, ::testing::Values("A240", "C270"),
                         [](const auto& param) { return std::string(param.param); });

namespace {

// The name only appears in messages; the readings come from the text and no file is opened.
sim::SimResult<sim::LoadedReplay> replay(const std::string& text, const char* className = "A240") {
    std::istringstream input(text);
    return sim::parseReplay(input, "scan.txt", model(className));
}

}  // namespace

TEST(ReplayScene, PutsReadingsOnTheNearestStep) {
    sim::SimResult<sim::LoadedReplay> load = replay(
        "# angle range x y\n"
        "\n"
        "0 850 0.85 0\n"
        "90 1000\n"
        "-119.531 19\n"
        "   119.883\t5601   \n"
        "0.2 -4\n"      // step 385, negative: 0
        "0.5 1e9\n"     // step 385 again: later lines win; clamped
        "-0.17 77\n");  // step 384 - 0.48: 384
    ASSERT_TRUE(load.ok()) << load.detail();
    EXPECT_EQ(load->warning, "");
    std::vector<long> ranges = load->scene.rangesMm(0);
    // Steps 0 to 768, and those without a reading hold the no-echo code. A step is the angle /
    // 0.3515625 degrees plus 384, rounded: -119.531 gives 44 and 119.883 gives 725. Readings of 19
    // and 5601, just outside the sensor's 20 to 5600 mm, are kept as they are.
    std::vector<long> expected(769, sim::NO_ECHO_CODE);
    expected[384] = 77;
    expected[640] = 1000;
    expected[44] = 19;
    expected[725] = 5601;
    expected[385] = qrk::scip::LARGEST_RANGE_MM;
    EXPECT_EQ(ranges, expected);
    // A text replay is a single scan, repeated for whatever scan number is asked.
    EXPECT_EQ(load->scene.rangesMm(99), ranges);
}

TEST(ReplayScene, MapsOnTheC270Grid) {
    sim::SimResult<sim::LoadedReplay> load = replay("-135 100\n135 200\n0.125 300\n", "C270");
    ASSERT_TRUE(load.ok()) << load.detail();
    std::vector<long> ranges = load->scene.rangesMm(0);
    // The C270 grid has 0.25 degrees a step with the front at 540, so -135 degrees is 540 steps
    // back, at 0.
    EXPECT_EQ(ranges[0], 100);
    EXPECT_EQ(ranges[1080], 200);
    EXPECT_EQ(ranges[541], 300);  // half a step rounds away from zero
}

TEST(ReplayScene, WarnsOnceAboutReadingsOutsideTheRange) {
    // 130 degrees would be step 754 and -140 degrees step -14. Such readings are skipped and
    // counted, and the rest still loads.
    sim::SimResult<sim::LoadedReplay> load = replay("0 500\n130 600\n-140 700\n1000 800\n");
    ASSERT_TRUE(load.ok()) << load.detail();
    EXPECT_EQ(load->warning,
              "scan.txt: 3 reading(s) outside steps 0..725 skipped, the first at line 2");
    EXPECT_EQ(load->scene.rangesMm(0)[384], 500);
}

// A source of NUL bytes without end, as /dev/zero is: read a line at a time,
// it would never give one.
class EndlessZeros : public std::streambuf {
  protected:
    int_type underflow() override {
        // Offers the same buffer again at each refill. The 0 returned is the NUL character, which
        // differs from end of file, so the stream never ends.
        setg(zeros_, zeros_, zeros_ + sizeof zeros_);
        return 0;
    }

  private:
    char zeros_[4096] = {};
};

TEST(ReplayScene, RefusesALineWithoutEndInsteadOfGrowing) {
    EndlessZeros zeros;
    std::istream input(&zeros);
    sim::SimResult<sim::LoadedReplay> load = sim::parseReplay(input, "zero", model("A240"));
    EXPECT_EQ(load.failure(), sim::SimFailure::BadFile);
    EXPECT_EQ(load.detail(),
              "zero:1: a line longer than 4096 characters (expected lines 'angleDeg rangeMm')");
    // "0 850" is 5 characters and the padding brings it to exactly 4096; the newline does not
    // count.
    const std::string longest = "0 850" + std::string(4096 - 5, ' ') + "\n";
    EXPECT_TRUE(replay(longest).ok()) << "a line of 4096 characters is taken";
}

namespace {

struct RejectCase {
    const char* name;
    const char* text;
    const char* error;
};

const RejectCase REJECT_CASES[] = {
    {"WordForARange", "0 850\nhello\n",
     "scan.txt:2: expected an angle in degrees and a range in mm, got 'hello'"},
    {"AngleAlone", "12\n", "scan.txt:1: expected an angle in degrees and a range in mm, got '12'"},
    {"RangeWithAUnit", "# c\n1 2x\n",
     "scan.txt:2: expected an angle in degrees and a range in mm, got '1 2x'"},
    {"AngleNotFinite", "nan 5\n",
     "scan.txt:1: expected an angle in degrees and a range in mm, got 'nan 5'"},
    {"RangeNotFinite", "1 inf\n",
     "scan.txt:1: expected an angle in degrees and a range in mm, got '1 inf'"},
    {"EmptyFile", "", "scan.txt: no readings (expected lines 'angleDeg rangeMm')"},
    {"OnlyCommentsAndBlanks", "# only a comment\n\n  \n",
     "scan.txt: no readings (expected lines 'angleDeg rangeMm')"},
};

class ReplaySceneReject : public ::testing::TestWithParam<RejectCase> {};

}  // namespace

TEST_P(ReplaySceneReject, LinesThatAreNotReadings) {
    sim::SimResult<sim::LoadedReplay> load = replay(GetParam().text);
    EXPECT_EQ(load.failure(), sim::SimFailure::BadFile);
    EXPECT_EQ(load.detail(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Files, ReplaySceneReject, ::testing::ValuesIn(REJECT_CASES),
                         qrk::test::CaseName());

TEST(ReplayScene, MissingFileIsAnError) {
    sim::SimResult<sim::LoadedReplay> load =
        sim::loadReplay("/nonexistent/scan.txt", model("A240"));
    EXPECT_EQ(load.failure(), sim::SimFailure::BadFile);
    // The reason is the system's own text for a missing file, after the path as given.
    EXPECT_EQ(load.detail(), "/nonexistent/scan.txt: No such file or directory");
}
