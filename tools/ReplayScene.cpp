// SPDX-License-Identifier: Apache-2.0
#include "ReplayScene.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qrk::sim {

namespace {

constexpr double DEGREES_PER_TURN = 360.0;

// A number as a whole field: no trailing characters, finite.
std::optional<double> parseNumber(const std::string& field) {
    std::istringstream in(field);
    double value = 0;
    if (!(in >> value) || !in.eof() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string trimmed(const std::string& line) {
    std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    std::size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

}  // namespace

std::vector<long> ReplayScene::rangesMm(long /*scanIndex*/) const {
    return rangesMm_;
}

SimResult<LoadedReplay> parseReplay(std::istream& input, const std::string& fileName,
                                    const SensorModel& model) {
    std::vector<long> ranges(static_cast<std::size_t>(model.lastMeasurementStep) + 1, NO_ECHO_CODE);
    int readings = 0;
    int skipped = 0;
    int firstSkippedLine = 0;
    std::string line;
    for (int lineNumber = 1; std::getline(input, line); ++lineNumber) {
        std::string text = trimmed(line);
        if (text.empty() || text[0] == '#') {
            continue;
        }
        std::istringstream fields(text);
        std::string angleField;
        std::string rangeField;
        fields >> angleField >> rangeField;
        std::optional<double> angleDeg = parseNumber(angleField);
        std::optional<double> rangeMm = parseNumber(rangeField);
        if (!angleDeg || !rangeMm) {
            return failed(SimFailure::BadFile,
                          fileName + ":" + std::to_string(lineNumber) +
                              ": expected an angle in degrees and a range in mm, got '" + text +
                              "'");
        }
        ++readings;
        double step =
            model.frontStep + std::round(*angleDeg * model.stepsPerTurn / DEGREES_PER_TURN);
        if (step < 0 || step > model.lastStep) {
            if (skipped++ == 0) {
                firstSkippedLine = lineNumber;
            }
            continue;
        }
        double carried = std::clamp(*rangeMm, 0.0, static_cast<double>(scip::LARGEST_RANGE_MM));
        ranges[static_cast<std::size_t>(step)] = std::lround(carried);
    }
    if (input.bad()) {
        return failed(SimFailure::BadFile, fileName + ": read error");
    }
    if (readings == 0) {
        return failed(SimFailure::BadFile,
                      fileName + ": no readings (expected lines 'angleDeg rangeMm')");
    }
    std::string warning;
    if (skipped > 0) {
        warning = fileName + ": " + std::to_string(skipped) + " reading(s) outside steps 0.." +
                  std::to_string(model.lastStep) + " skipped, the first at line " +
                  std::to_string(firstSkippedLine);
    }
    return LoadedReplay{ReplayScene(std::move(ranges)), std::move(warning)};
}

SimResult<LoadedReplay> loadReplay(const std::string& path, const SensorModel& model) {
    errno = 0;
    std::ifstream file(path);
    if (!file) {
        return failed(SimFailure::BadFile,
                      path + ": " + (errno != 0 ? std::strerror(errno) : "cannot be read"));
    }
    return parseReplay(file, path, model);
}

}  // namespace qrk::sim
