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
// Far longer than a reading's line ("-135.000 30000" and a comment); a line
// past it is no snapshot's, and reading it whole would take any memory.
constexpr std::size_t LONGEST_LINE_CHARS = 4096;

// The next line of `input` without its LF, up to `longest` characters;
// false at the end. `tooLong` tells a line that goes on past them.
bool boundedLine(std::istream& input, std::string& line, std::size_t longest, bool& tooLong) {
    line.clear();
    tooLong = false;
    std::istream::int_type c = 0;
    while ((c = input.get()) != std::istream::traits_type::eof()) {
        if (c == '\n') {
            return true;
        }
        if (line.size() == longest) {
            tooLong = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    return !line.empty();
}

// A number as a whole field: no trailing characters, finite.
std::optional<double> parseNumber(const std::string& field) {
    // The number must use up the whole field: "12.5" is accepted, "12.5mm" leaves "mm" unread and
    // is refused. An empty field fails too, which is how parseReplay catches a line with one
    // field.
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
    // Stripping '\r' lets a blank line of a CRLF file count as empty instead of failing as a
    // malformed reading.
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
    long firstSkippedLine = 0;
    std::string line;
    bool tooLong = false;
    for (long lineNumber = 1; boundedLine(input, line, LONGEST_LINE_CHARS, tooLong); ++lineNumber) {
        if (tooLong) {
            return failed(SimFailure::BadFile,
                          fileName + ":" + std::to_string(lineNumber) + ": a line longer than " +
                              std::to_string(LONGEST_LINE_CHARS) +
                              " characters (expected lines 'angleDeg rangeMm')");
        }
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
    // Cleared so that an older error is not reported as the reason this open failed.
    errno = 0;
    std::ifstream file(path);
    if (!file) {
        return failed(SimFailure::BadFile,
                      path + ": " + (errno != 0 ? std::strerror(errno) : "cannot be read"));
    }
    return parseReplay(file, path, model);
}

}  // namespace qrk::sim
