// SPDX-License-Identifier: Apache-2.0
#pragma once

// A scene that serves the readings of a snapshot file, the same in every scan.
//
// The file is the viewer's snapshot format: one reading per line, whitespace
// separated, the first two fields the angle in degrees (0 straight ahead,
// counter-clockwise positive) and the range in millimetres; further fields are
// ignored, as are blank lines and lines starting with '#'.

#include <istream>
#include <string>

#include "Scene.h"
#include "SensorModel.h"
#include "SimResult.h"

namespace qrk::sim {

class ReplayScene : public Scene {
  public:
    explicit ReplayScene(std::vector<long> rangesMm) : rangesMm_(std::move(rangesMm)) {}

    std::vector<long> rangesMm(long scanIndex) const override;

  private:
    std::vector<long> rangesMm_;
};

struct LoadedReplay {
    ReplayScene scene;
    std::string warning;  // one line about skipped readings; empty when none
};

// Reads a snapshot from `input`, named `fileName` in messages. Each angle goes
// to the nearest step (AFRT + round(angle * ARES / 360)); steps with no reading
// get NO_ECHO_CODE. Ranges are kept as given, even outside DMIN..DMAX, clamped
// only to 0..scip::LARGEST_RANGE_MM. Readings that land outside steps 0..AMAX are skipped
// with a warning. A line that does not start with two numbers, or a file with
// no reading at all, fails with BadFile, its text naming the file (and line).
SimResult<LoadedReplay> parseReplay(std::istream& input, const std::string& fileName,
                                    const SensorModel& model);

// parseReplay on the file at `path`; a file that cannot be read fails with BadFile.
SimResult<LoadedReplay> loadReplay(const std::string& path, const SensorModel& model);

}  // namespace qrk::sim
