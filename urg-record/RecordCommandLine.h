// SPDX-License-Identifier: Apache-2.0
#pragma once

// urg-record's command line: the device (at most one argument), the output
// file, and how the session is cut into files: one whole file, numbered
// files split by size or time, or files of the moments a trigger marks.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ChunkCompression.h"

namespace qrk::record {

// What a trigger keeps and writes when none is given, in seconds.
constexpr int DEFAULT_BEFORE_S = 30;
constexpr int DEFAULT_AFTER_S = 10;

enum class FileMode {
    Whole,    // one file until the end
    Split,    // numbered files, each begun at a size or a time
    Trigger,  // numbered files, each of the moments around a SIGUSR1
};

struct RecordPlan {
    std::string device;
    std::string output;            // as given; numbered files derive from it
    bool replaceExisting = false;  // --force
    bool intensity = false;        // --intensity: each reading's intensity in the LaserScan
    bool echoes = false;           // --echoes: every echo, as a MultiEchoLaserScan
    std::optional<std::chrono::milliseconds> duration;
    FileMode mode = FileMode::Whole;
    // Split: a new file before one would pass this size, or once this time
    // has passed since its first scan; either or both.
    std::optional<std::uint64_t> splitBytes;
    std::optional<std::chrono::milliseconds> splitDuration;
    // Trigger: the seconds kept before a SIGUSR1 and written after it.
    std::chrono::milliseconds before{std::chrono::seconds(DEFAULT_BEFORE_S)};
    std::chrono::milliseconds after{std::chrono::seconds(DEFAULT_AFTER_S)};
    // --time-offset: the sensor's calibration (Sensor::setTimeOffset).
    std::chrono::nanoseconds timeOffset{0};
    // --compression: how chunks are stored. zstd at its fastest level: a
    // sixth fewer bytes than none on noisy readings, many times fewer on a
    // still scene, for about 0.1 % of a core at 40 scans/s (bench/README.md,
    // "Chunk compression").
    mcap::ChunkCompression compression = mcap::ChunkCompression::Zstd;
};

struct RecordCommand {
    enum class Action {
        Record,    // record as `plan` says
        ShowHelp,  // --help or -h
        BadUsage,  // `error` says what is wrong
    };
    Action action = Action::Record;
    RecordPlan plan;
    std::string error;  // one line, for BadUsage only
};

// Reads the arguments after the program's name. The device is the one
// argument that is no option; without one, `urgDevice` (URG_DEVICE's value;
// null or empty when it is not set); without that, /dev/ttyACM0 (programs/DeviceArgument.h).
// Options take their value as the next argument or after '='.
RecordCommand parseCommandLine(const std::vector<std::string>& arguments, const char* urgDevice);

// The --help text, ending in a LF.
std::string usageText();

}  // namespace qrk::record
