// SPDX-License-Identifier: Apache-2.0
#include "RecordCommandLine.h"

#include <cmath>
#include <utility>

#include <urg/Sensor.h>

#include "CommandLine.h"
#include "NumberText.h"

namespace qrk::record {

namespace {

// Turns the arguments into a RecordCommand: a plan to record, a request for help or an error to
// show. The options are registered with their targets in the plan, parse fills these in, and only
// then is the time offset converted, the file mode chosen and the options checked against each
// other. A failure at either stage returns a fresh command through badUsage.
constexpr double SHORTEST_SPLIT_S = 1;
// A trigger's ring is held in memory: about 0.3 MB a second of a C270.
constexpr double LONGEST_BEFORE_S = 600;
constexpr double SMALLEST_SPLIT_MB = 0.1;  // the start of each file takes a few kB
constexpr double LARGEST_SPLIT_MB = 1'000'000;
constexpr double BYTES_PER_MB = 1'000'000;
constexpr double NS_PER_S = 1e9;

// Built anew, so nothing of a half-read plan leaves with the error.
RecordCommand badUsage(std::string error) {
    RecordCommand command;
    command.action = RecordCommand::Action::BadUsage;
    command.error = std::move(error);
    return command;
}

// Returns an empty text once plan.splitBytes is set, else the error, leaving the plan as it was.
std::string readSplitSize(RecordPlan& plan, const std::string& value) {
    std::optional<double> mb = programs::numberOf(value);
    if (!mb || *mb < SMALLEST_SPLIT_MB || *mb > LARGEST_SPLIT_MB) {
        return programs::badValue("--split-size", value,
                                  "megabytes (10^6 bytes) from " +
                                      programs::boundText(SMALLEST_SPLIT_MB) + " to " +
                                      programs::boundText(LARGEST_SPLIT_MB) + ", e.g. 100 or 2.5");
    }
    // Rounded to whole bytes: 2.5 gives 2,500,000.
    plan.splitBytes = static_cast<std::uint64_t>(std::llround(*mb * BYTES_PER_MB));
    return {};
}

// What the options say together, once all are read.
std::string planError(const RecordPlan& plan) {
    if (plan.output.empty()) {
        return "no output file: name one with -o FILE.mcap";
    }
    const bool split = plan.splitBytes || plan.splitDuration;
    // Relies on mode being Trigger already when a trigger option was given, and on Split not being
    // set yet.
    if (split && plan.mode == FileMode::Trigger) {
        return "--split-size and --split-duration do not go with --trigger, --before or --after";
    }
    return {};
}

}  // namespace

RecordCommand parseCommandLine(const std::vector<std::string>& arguments, const char* urgDevice) {
    RecordCommand command;
    RecordPlan& plan = command.plan;
    bool trigger = false;
    programs::CommandLine line;
    line.text("-o,--output", plan.output);
    line.flag("-f,--force", plan.replaceExisting);
    line.flag("--intensity", plan.intensity);
    line.flag("--echoes", plan.echoes);
    line.flag("--trigger", trigger);
    line.seconds("--duration", plan.duration);
    line.option("--split-size",
                [&plan](const std::string& value) { return readSplitSize(plan, value); });
    line.seconds("--split-duration", plan.splitDuration, SHORTEST_SPLIT_S);
    line.seconds("--before", plan.before, programs::SHORTEST_SECONDS, LONGEST_BEFORE_S);
    line.seconds("--after", plan.after, 0);
    // The limit comes from MAX_TIME_OFFSET, so the check and the range in the message both follow
    // it.
    const double offsetBoundS = std::chrono::duration<double>(MAX_TIME_OFFSET).count();
    double timeOffsetS = 0;
    line.number("--time-offset", timeOffsetS, -offsetBoundS, offsetBoundS,
                "seconds from " + programs::boundText(-offsetBoundS) + " to " +
                    programs::boundText(offsetBoundS) + ", e.g. -0.0005");
    line.option("--compression", [&plan](const std::string& value) {
        std::optional<mcap::ChunkCompression> compression = mcap::chunkCompressionFromOption(value);
        if (!compression) {
            return programs::badValue("--compression", value, "none, lz4 or zstd");
        }
        plan.compression = *compression;
        return std::string();
    });
    line.device(plan.device, urgDevice);
    const programs::ParsedCommandLine parsed = line.parse(arguments);
    // Looked at before the errors and planError, so --help works without -o.
    if (parsed.help) {
        command.action = RecordCommand::Action::ShowHelp;
        return command;
    }
    if (!parsed.error.empty()) {
        return badUsage(parsed.error);
    }
    // Rounded, not cut off, as the product may fall just short of a whole number: -0.0005 s gives
    // -500,000 ns.
    plan.timeOffset = std::chrono::nanoseconds(std::llround(timeOffsetS * NS_PER_S));
    // --before and --after have defaults, so their values can't tell whether they were given;
    // either one alone selects the trigger mode.
    if (trigger || line.given("--before") || line.given("--after")) {
        plan.mode = FileMode::Trigger;
    }
    std::string error = planError(plan);
    if (!error.empty()) {
        return badUsage(error);
    }
    // Only after planError: set earlier, Split would overwrite Trigger and hide the clash.
    if (plan.splitBytes || plan.splitDuration) {
        plan.mode = FileMode::Split;
    }
    return command;
}

}  // namespace qrk::record
