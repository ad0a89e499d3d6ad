// SPDX-License-Identifier: Apache-2.0
// Writes the fuzzers' seed corpus into the folder named on the command line.
// replies/: the simulator's replies, as both sensor classes send them, one
// file per exchange, and one file with a whole session's byte stream per
// class, for the codec targets. commands/: each scan command of that
// session, after the two bytes of the class's last step, for the scan command
// target. scripts/: sensor scripts (ScriptSeeds.h) for the scan stream and
// connect sequence targets.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "RoomScene.h"
#include "ScipCodec.h"
#include "ScipResponder.h"
#include "ScriptSeeds.h"
#include "SensorModel.h"

namespace sim = qrk::sim;

namespace {

// Late enough in the simulated clock for the walker and the time stamp to have moved.
constexpr sim::SinceStart SESSION_START = std::chrono::milliseconds(123456);
constexpr long STREAM_SCANS = 3;

std::string fourDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", value);
    return text;
}

// What a client sends in a session, the refusals and the one-off commands included.
std::vector<std::string> sessionCommands(const sim::SensorModel& model) {
    std::string range = fourDigits(model.firstStep) + fourDigits(model.lastStep);
    return {
        "SCIP2.0",  // refused in SCIP 2.0 mode: 0E
        "VV",
        "PP",
        "II",
        "BM",
        "GD" + range + "01",
        "GS" + range + "03",
        "GD" + fourDigits(model.frontStep) + fourDigits(model.frontStep + 2) + "01",
        "XY",            // unknown command
        "GD9999000001",  // a range the sensor refuses
        "TM0",
        "TM1",
        "TM2",
        "MS" + range + "01002;tag",
        "MD" + range + "01000",
    };
}

// A scan command target's input: the last step the sensor measures (two
// bytes, low first), then `command`.
std::string scanCommandSeed(const sim::SensorModel& model, const std::string& command) {
    constexpr int BYTE_BITS = 8;
    constexpr int BYTE_MASK = 0xFF;
    std::string seed;
    seed += static_cast<char>(model.lastMeasurementStep & BYTE_MASK);
    seed += static_cast<char>((model.lastMeasurementStep >> BYTE_BITS) & BYTE_MASK);
    return seed + command;
}

bool isScanCommand(const std::string& command) {
    return qrk::scip::parseScanCommand(command).failure() !=
           qrk::scip::ScanCommandError::NotScanCommand;
}

// False, with a line on standard error, when the file cannot be written.
bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) {
        std::cerr << "fuzz_seed_corpus: cannot write " << path << '\n';
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/replies";
    const std::string scriptFolder = std::string(argv[1]) + "/scripts";
    const std::string commandFolder = std::string(argv[1]) + "/commands";
    std::error_code error;
    for (const std::string& path : {folder, scriptFolder, commandFolder}) {
        if (!std::filesystem::create_directories(path, error) && error) {
            std::cerr << "fuzz_seed_corpus: cannot make " << path << ": " << error.message()
                      << '\n';
            return 1;
        }
    }
    for (const auto& [name, script] : fuzz::scriptSeeds()) {
        if (!writeFile(scriptFolder + "/" + name, script)) {
            return 1;
        }
    }
    for (const char* className : {"A240", "C270"}) {
        std::optional<sim::SensorModel> model = sim::sensorModelNamed(className);
        if (!model) {
            std::cerr << "fuzz_seed_corpus: no sensor class " << className << '\n';
            return 1;
        }
        sim::RoomScene scene(*model);
        sim::ScipResponder responder(*model, scene, sim::UnitSetup{});
        std::string session;
        int exchange = 0;
        const sim::SinceStart now = SESSION_START;
        for (const std::string& command : sessionCommands(*model)) {
            std::string bytes = responder.respond(command, now).bytes;
            session += bytes;
            std::string name = folder + "/" + className + "-" + std::to_string(++exchange) + "-" +
                               command.substr(0, 2);
            if (!bytes.empty() && !writeFile(name, bytes)) {
                return 1;
            }
            const std::string commandName =
                commandFolder + "/" + className + "-" + std::to_string(exchange);
            if (isScanCommand(command) &&
                !writeFile(commandName, scanCommandSeed(*model, command))) {
                return 1;
            }
        }
        long firstScan = static_cast<long>(now / model->scanPeriod()) + 1;
        for (long scan = firstScan; scan < firstScan + STREAM_SCANS; ++scan) {
            if (std::optional<std::string> bytes = responder.scanReply(scan)) {
                session += *bytes;
                std::string name = folder + "/" + className + "-scan-" + std::to_string(scan);
                if (!writeFile(name, *bytes)) {
                    return 1;
                }
            }
        }
        session += responder.respond("QT", now).bytes;
        std::string name = folder + "/" + className + "-session";
        if (!writeFile(name, session)) {
            return 1;
        }
    }
    return 0;
}
