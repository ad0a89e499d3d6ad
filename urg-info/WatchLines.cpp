// SPDX-License-Identifier: Apache-2.0
#include "WatchLines.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace qrk::info {

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::duration;

// Turns the figures of a watch into text, either a table with sentences for people or one JSON
// object a line for programs. Both forms read the same structs, so a new figure usually needs a
// place in each. The start's headings and each second's cells go through tableRow(), which keeps
// them aligned, while the second's and the summary's JSON share addFigures(). Nothing is printed
// or remembered here. Text for people carries the sensor's strings as they came, and the caller
// escapes them; JSON is escaped in dumped().
constexpr double BYTES_PER_KB = 1000;
constexpr double NS_PER_MS = 1e6;
constexpr double NS_PER_S = 1e9;
// Decimals kept in the JSON lines: the microsecond for times in ms and the
// clock's offset in s, a hundredth of what people read for rates and drift.
constexpr int MS_DECIMALS = 3;
constexpr int OFFSET_DECIMALS = 6;
constexpr int RATE_DECIMALS = 2;
constexpr int SPACING_DECIMALS = 4;
constexpr int TIME_DECIMALS = 3;

// `format` must take exactly one double. A text longer than 63 characters is cut, not written past
// the buffer.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Scales up, rounds halves away from zero and scales back: 12.3456 with 2 decimals goes through
// 1234.56 and 1235 to 12.35.
double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

double seconds(WatchClock::duration span) {
    return duration<double>(span).count();
}

// Coarser durations convert to nanoseconds without loss on the way in, so 25 ms arrives as
// 25000000 and comes out as 25.0.
double milliseconds(std::chrono::nanoseconds span) {
    return static_cast<double>(span.count()) / NS_PER_MS;
}

// The table, column by column: the heading and the width of its cells.
struct Column {
    const char* heading;
    int width;
};
// The order here is the order of the cells in secondLine(): a column added, moved or dropped must
// change in both places.
const Column COLUMNS[] = {
    {"time s", 7},      {"scans/s", 11}, {"lost", 6},      {"damaged", 8},         {"kB/s", 8},
    {"latency ms", 10}, {"max ms", 7},   {"jitter ms", 9}, {"clock offset s", 16}, {"drift ppm", 9},
    {"error ms", 8},
};
constexpr char NO_VALUE[] = "-";

std::string tableRow(const std::vector<std::string>& cells) {
    std::string row;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string& cell = cells[i];
        const std::size_t width = static_cast<std::size_t>(COLUMNS[i].width);
        // Cells are set flush right: "12.0" in a width of 7 gets three spaces before it. A cell
        // wider than its column is kept whole and pushes the rest of the row along; without the
        // comparison the unsigned subtraction would wrap round to a huge count.
        row += (i == 0 ? "" : "  ") +
               std::string(width > cell.size() ? width - cell.size() : 0, ' ') + cell;
    }
    return row;
}

std::string rateText(double scansPerSecond, double streamScansPerSecond) {
    return formatted("%.1f", scansPerSecond) + "/" + formatted("%.1f", streamScansPerSecond);
}

}  // namespace

const char* carriedText(StepContent content) {
    switch (content) {
        case StepContent::Distance:
            return "distances";
        case StepContent::DistanceIntensity:
            return "distances and intensities";
        case StepContent::Echoes:
            return "echoes";
        case StepContent::EchoesIntensity:
            return "echoes and their intensities";
    }
    // Reached only by a value outside the four cases. With no default label, a compiler can warn
    // when a new enumerator has no case.
    return "distances";
}

namespace {

// "every scan" or "every 10th scan", and how many that makes a second.
std::string streamText(const WatchStart& start) {
    // An interval of zero gives rate 0, which the next line takes as "every scan", so neither
    // division has a zero below it.
    const double streamRate =
        start.scanInterval.count() > 0 ? 1.0 / duration<double>(start.scanInterval).count() : 0;
    // Rounding absorbs small differences between the two rates: a sensor at 10.02 scans a second
    // with an interval of 200 ms gives 10.02 / 5 = 2.004, hence every 2nd scan.
    const long every = streamRate > 0 ? std::lround(start.sensorScansPerSecond / streamRate) : 1;
    if (every <= 1) {
        return "every scan";
    }
    // Every 2nd to every 10th: the most the sensor can be asked to skip.
    const char* suffix = every == 2 ? "nd" : every == 3 ? "rd" : "th";
    const std::string scans =
        "every " + std::to_string(every) + suffix + " scan (" + formatted("%.1f", streamRate);
    if (start.clusterSteps <= 1) {
        return scans + " a second: the line is too slow for every one)";
    }
    return scans + " a second) with " + std::to_string(start.clusterSteps) +
           " steps to a reading, " + formatted("%.3f", start.readingSpacingDeg) +
           " degrees apart: the line is too slow for every tenth scan at full resolution";
}

Json nullOr(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

// The fields a second's line and the summary share, after "type".
void addFigures(Json& line, const WatchFigures& figures) {
    // The JSON type keeps the order of insertion, so the order of these assignments is the order
    // of the fields in the line.
    line["time_s"] = rounded(seconds(figures.endsAt), TIME_DECIMALS);
    line["span_s"] = rounded(seconds(figures.span), TIME_DECIMALS);
    line["scans"] = figures.scans;
    line["scans_per_s"] = rounded(figures.scansPerSecond(), RATE_DECIMALS);
    line["stream_scans_per_s"] = rounded(figures.streamScansPerSecond(), RATE_DECIMALS);
    line["lost_scans"] = figures.lostScans;
    line["damaged_replies"] = figures.damagedReplies;
    line["last_damage"] = nullOr(figures.lastDamage);
    line["bytes"] = figures.bytes;
    line["bytes_per_s"] = std::llround(figures.bytesPerSecond());
    const std::optional<Latency>& latency = figures.latency;
    // Both branches are spelled as Json because a number and nullptr have no common type for the
    // conditional. A missing latency leaves its three fields in place as null, so each line has
    // the same keys.
    line["latency_ms"] = latency ? Json(rounded(latency->meanMs, MS_DECIMALS)) : Json(nullptr);
    line["latency_max_ms"] = latency ? Json(rounded(latency->maxMs, MS_DECIMALS)) : Json(nullptr);
    line["jitter_ms"] = latency ? Json(rounded(latency->jitterMs, MS_DECIMALS)) : Json(nullptr);
    const std::optional<ClockEstimate>& clock = figures.clock;
    line["clock_offset_s"] =
        clock
            ? Json(rounded(static_cast<double>(clock->offset.count()) / NS_PER_S, OFFSET_DECIMALS))
            : Json(nullptr);
    line["clock_drift_ppm"] = clock ? Json(rounded(clock->driftPpm, RATE_DECIMALS)) : Json(nullptr);
    // The error bound is optional within the clock estimate, so it can be null while offset and
    // drift have values. The clock is tested first, as the bound may only be read through it.
    line["clock_error_ms"] = clock && clock->errorBound
                                 ? Json(rounded(milliseconds(*clock->errorBound), MS_DECIMALS))
                                 : Json(nullptr);
}

// One line of JSON; bytes that are no UTF-8 (a sensor's text may hold any)
// become U+FFFD rather than an invalid line.
std::string dumped(const Json& line) {
    // ASCII only: DEL and the C1 controls a sensor sent are \u escapes too,
    // nothing a terminal acts on when the line is shown.
    return line.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// A failure outranks losses when both occurred. The good verdict is given under exactly the
// conditions of watchWell(), so the sentence and the JSON field "well" agree; change them
// together.
std::string verdict(const WatchFigures& total, const WatchEnd& end) {
    if (!end.failure.empty()) {
        return "the stream failed";
    }
    return total.well() ? "nothing lost or damaged" : "scans lost or damaged";
}

}  // namespace

// Also decides the exit status of the watch. A passing silence leaves its text in `end.failure`,
// so a watch that went on receiving scans afterwards still does not count as well.
bool watchWell(const WatchFigures& total, const WatchEnd& end) {
    return total.well() && end.failure.empty();
}

std::vector<std::string> startLines(const WatchStart& start) {
    std::vector<std::string> headings;
    for (const Column& column : COLUMNS) {
        headings.push_back(column.heading);
    }
    // "%g" drops needless zeros: 10000 ms reads "10 s" and 2500 ms "2.5 s".
    const std::string ending =
        start.duration ? "Ends after " + formatted("%g", milliseconds(*start.duration) / 1000) +
                             " s, or at Ctrl-C."
                       : "Ctrl-C ends.";
    // The headings come last so that they stand directly above the first row from secondLine().
    return {start.device + ": " + start.model + ", serial number " + start.serialNumber + ", " +
                formatted("%.1f", start.sensorScansPerSecond) + " scans/s; the stream brings " +
                carriedText(start.content) + " of " + streamText(start) + ". " + ending,
            "Status at start: " + start.status, tableRow(headings)};
}

std::string secondLine(const WatchFigures& figures) {
    const std::optional<Latency>& latency = figures.latency;
    const std::optional<ClockEstimate>& clock = figures.clock;
    // One cell for each entry of COLUMNS, in its order. A value not known yet becomes "-" rather
    // than an empty cell, so a row still splits into the same number of fields.
    std::vector<std::string> cells = {
        formatted("%.1f", seconds(figures.endsAt)),
        rateText(figures.scansPerSecond(), figures.streamScansPerSecond()),
        std::to_string(figures.lostScans),
        std::to_string(figures.damagedReplies),
        formatted("%.1f", figures.bytesPerSecond() / BYTES_PER_KB),
        latency ? formatted("%.2f", latency->meanMs) : NO_VALUE,
        latency ? formatted("%.2f", latency->maxMs) : NO_VALUE,
        latency ? formatted("%.3f", latency->jitterMs) : NO_VALUE,
        clock ? formatted("%.6f", static_cast<double>(clock->offset.count()) / NS_PER_S) : NO_VALUE,
        clock ? formatted("%+.2f", clock->driftPpm) : NO_VALUE,
        clock && clock->errorBound ? formatted("%.3f", milliseconds(*clock->errorBound)) : NO_VALUE,
    };
    std::string line = tableRow(cells);
    // The damage text has no fixed length, so it follows the last column, where it cannot shift
    // the others.
    if (!figures.lastDamage.empty()) {
        line += "  (last damage: " + figures.lastDamage + ")";
    }
    return line;
}

std::vector<std::string> summaryLines(const WatchFigures& total, const WatchEnd& end) {
    std::string summary = "Summary: " + formatted("%.1f", seconds(total.span)) + " s, " +
                          std::to_string(total.scans) + " scans (" +
                          rateText(total.scansPerSecond(), total.streamScansPerSecond()) +
                          " a second), " + std::to_string(total.lostScans) + " lost, " +
                          std::to_string(total.damagedReplies) + " damaged, " +
                          formatted("%.1f", total.bytesPerSecond() / BYTES_PER_KB) + " kB/s";
    // Unlike the table, the sentence leaves out latency or clock drift altogether when there is no
    // estimate.
    if (total.latency) {
        summary += ", latency " + formatted("%.2f", total.latency->meanMs) + " ms (max " +
                   formatted("%.2f", total.latency->maxMs) + "), jitter " +
                   formatted("%.3f", total.latency->jitterMs) + " ms";
    }
    if (total.clock) {
        summary += ", clock drift " + formatted("%+.2f", total.clock->driftPpm) + " ppm";
    }
    summary += ": " + verdict(total, end);
    // The status is unset when the stream had already broken off or a step of stopping and asking
    // failed.
    return {"Status at end: " + end.status.value_or("(could not be asked)"), summary};
}

std::string startJson(const WatchStart& start) {
    Json line;
    line["type"] = "start";
    line["device"] = start.device;
    line["model"] = start.model;
    line["serial_number"] = start.serialNumber;
    line["sensor_scans_per_s"] = rounded(start.sensorScansPerSecond, RATE_DECIMALS);
    line["scan_interval_ms"] =
        rounded(milliseconds(std::chrono::nanoseconds(start.scanInterval)), MS_DECIMALS);
    line["carries"] = carriedText(start.content);
    line["cluster_steps"] = start.clusterSteps;
    // Four decimals keep fine spacings apart: 360 / 1024 = 0.3515625 degrees is written as 0.3516.
    line["reading_spacing_deg"] = rounded(start.readingSpacingDeg, SPACING_DECIMALS);
    line["status"] = start.status;
    return dumped(line);
}

std::string secondJson(const WatchFigures& figures) {
    Json line;
    line["type"] = "second";
    addFigures(line, figures);
    return dumped(line);
}

std::string summaryJson(const WatchFigures& total, const WatchEnd& end) {
    Json line;
    line["type"] = "summary";
    addFigures(line, total);
    // Only an unset status becomes null; an empty one stays an empty string. For the failure,
    // empty itself means there was none, hence nullOr().
    line["status"] = end.status ? Json(*end.status) : Json(nullptr);
    line["failure"] = nullOr(end.failure);
    line["well"] = watchWell(total, end);
    return dumped(line);
}

}  // namespace qrk::info
