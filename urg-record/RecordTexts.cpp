// SPDX-License-Identifier: Apache-2.0
#include "RecordTexts.h"

#include <cstdio>

namespace qrk::record {

namespace {

using Clock = std::chrono::steady_clock;

// Words the lines a recording shows its user: the start, events on the way, the summary at the end
// and the running status. The public functions build and return text from the figures passed in
// and print nothing themselves. They share the small helpers below for moments, spans, plurals and
// sizes, so that the same quantity reads alike from line to line. Moments are seconds since the
// session's start.
constexpr double BYTES_PER_MB = 1e6;
constexpr long SECONDS_PER_MINUTE = 60;
constexpr long SECONDS_PER_HOUR = 3600;

// Goes through a floating-point duration, so fractions of a second are kept.
double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// "12.345 s": a moment of the session, to the millisecond.
std::string momentText(double atS) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", atS);
    return text;
}

// "60 s", "2.5 s": a span the user chose, as short as it is exact.
std::string spanText(std::chrono::milliseconds span) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds(span));
    std::string number = text;
    // Cuts the trailing zeros, then a point left bare: "2.500" becomes "2.5", while "60.000"
    // becomes "60." and then "60". The point stops the cut, so the zero of 60 itself stays.
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.') {
        number.pop_back();
    }
    return number + " s";
}

// "1 scan", "3 scans"
std::string counted(std::uint64_t count, const char* one, const char* many) {
    // Zero takes the plural: "0 scans".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string modelText(const std::string& model) {
    return model.empty() ? "the sensor" : model;
}

}  // namespace

// Decimal megabytes, as --split-size counts them: 2,500,000 bytes give "2.5 MB".
std::string megabytesText(std::uint64_t bytes) {
    return oneDecimal(static_cast<double>(bytes) / BYTES_PER_MB) + " MB";
}

std::string startLine(const RecordPlan& plan, const std::string& model, const std::string& device,
                      const std::string& firstPath, int pid) {
    const std::string sensor = modelText(model) + " on " + device;
    const std::string duration = plan.duration ? " for " + spanText(*plan.duration) : "";
    switch (plan.mode) {
        case FileMode::Whole:
            return "recording " + sensor + " into " + firstPath + duration + "; Ctrl-C stops";
        case FileMode::Split: {
            // parseCommandLine chooses this mode only with at least one limit set, so the text
            // doesn't stay empty; with both it reads like "100.0 MB or 60 s".
            std::string every;
            if (plan.splitBytes) {
                every = megabytesText(*plan.splitBytes);
            }
            if (plan.splitDuration) {
                every += (every.empty() ? "" : " or ") + spanText(*plan.splitDuration);
            }
            return "recording " + sensor + " into " + firstPath + duration + ", a new file every " +
                   every + "; Ctrl-C stops";
        }
        case FileMode::Trigger:
            break;
    }
    // In trigger mode recordSession passes the path numbered 0 as firstPath, so number 1 is the
    // one after it. The process id is there to make the kill command complete.
    return "watching " + sensor + duration + ", the last " + spanText(plan.before) +
           " kept: kill -USR1 " + std::to_string(pid) + " saves them and the next " +
           spanText(plan.after) + " into " + firstPath + ", the next into " +
           numberedPath(plan.output, 1) + " and so on; Ctrl-C stops";
}

std::string lostLine(long lost, double atS) {
    return counted(static_cast<std::uint64_t>(lost), "scan", "scans") +
           " lost before the scan at " + momentText(atS);
}

std::string damagedLine(std::uint64_t damaged, const std::string& lastDamage, double atS) {
    const std::string why = lastDamage.empty() ? std::string() : lastDamage;
    // One reply needs no count; with several, only the last one's reason is told. An empty reason
    // drops its colon as well.
    if (damaged == 1) {
        return "damaged reply at " + momentText(atS) + (why.empty() ? "" : ": " + why);
    }
    return std::to_string(damaged) + " damaged replies at " + momentText(atS) +
           (why.empty() ? "" : ", the last: " + why);
}

std::string droppedLine(std::uint64_t dropped, double atS) {
    return counted(dropped, "scan", "scans") + " dropped at " + momentText(atS) +
           ": writing fell behind the sensor (a slow disk?)";
}

std::string sensorEndLine(const std::string& what, double atS) {
    return "at " + momentText(atS) + ": " + what + "; the recording stops";
}

std::string sensorSilentLine(const std::string& what, double atS) {
    return "at " + momentText(atS) + ": " + what + "; recording on";
}

std::string writeFailedLine(const std::string& detail, double atS) {
    return "at " + momentText(atS) + ": cannot write " + detail + "; the recording stops";
}

std::string noScanMessageLine(const char* message, const std::string& why, double atS) {
    return "the scans from " + momentText(atS) + " on have no " + message +
           ", only their reply: " + why;
}

std::string ignoredTriggerLine(double atS) {
    return "SIGUSR1 at " + momentText(atS) + " ignored: it is the trigger of --trigger only";
}

std::string noticeLine(const FileNotice& notice, Clock::time_point start) {
    switch (notice.kind) {
        case FileNotice::Kind::Begun:
            return "now into " + notice.path;
        case FileNotice::Kind::Saving:
            return "trigger: saving the last " + oneDecimal(seconds(notice.before)) + " s (" +
                   counted(notice.scans, "scan", "scans") + ") into " + notice.path + ", until " +
                   momentText(seconds(notice.until - start));
        case FileNotice::Kind::Extended:
            return "trigger: " + notice.path + " now runs until " +
                   momentText(seconds(notice.until - start));
        case FileNotice::Kind::Saved:
            break;
    }
    return "saved " + notice.path + ": " + counted(notice.scans, "scan", "scans") + ", " +
           megabytesText(notice.bytes);
}

std::string summaryLine(const SessionSummary& summary) {
    // rfind from position 0 tests the prefix alone, so "SIGINT" gives "stopped by SIGINT"; a
    // reason other than a signal or the duration goes in brackets after "ended".
    const std::string ending =
        summary.endedBy == "duration"          ? std::string("stopped at the duration")
        : summary.endedBy.rfind("SIG", 0) == 0 ? "stopped by " + summary.endedBy
                                               : "ended (" + summary.endedBy + ")";
    std::string line = ending + " after " + oneDecimal(summary.elapsedS) +
                       " s: " + counted(summary.scans, "scan", "scans") + ", " +
                       std::to_string(summary.lost) + " lost, " + std::to_string(summary.damaged) +
                       " damaged, ";
    // Returns early, as front() and back() below need at least one path.
    if (summary.paths.empty()) {
        return line + (summary.mode == FileMode::Trigger ? "no trigger, nothing saved"
                                                         : "nothing written");
    }
    if (summary.paths.size() == 1) {
        return line + "in " + summary.paths.front() + " (" + megabytesText(summary.bytes) + ")";
    }
    return line + "in " + summary.paths.front() + " to " + summary.paths.back() + " (" +
           std::to_string(summary.paths.size()) + " files, " + megabytesText(summary.bytes) + ")";
}

std::string statusText(const StatusFigures& figures) {
    // Cut to whole seconds, so the clock shows a second only once it is complete.
    const long totalS = static_cast<long>(seconds(figures.elapsed));
    char clock[32];
    // Hours are not padded and don't wrap at 24. 3725 s gives 3725 / 3600 = 1, 3725 / 60 % 60 = 2
    // and 3725 % 60 = 5: "1:02:05". SECONDS_PER_MINUTE also serves as the minutes in an hour.
    std::snprintf(clock, sizeof clock, "%ld:%02ld:%02ld", totalS / SECONDS_PER_HOUR,
                  totalS / SECONDS_PER_MINUTE % SECONDS_PER_MINUTE, totalS % SECONDS_PER_MINUTE);
    std::string text = std::string(clock) + "  " + counted(figures.scans, "scan", "scans") + "  " +
                       oneDecimal(figures.scansPerSecond);
    // At 0 the sensor's own rate is left out rather than shown as a figure to reach.
    if (figures.sensorScansPerSecond > 0) {
        text += " of " + oneDecimal(figures.sensorScansPerSecond);
    }
    text += " scans/s  " + std::to_string(figures.lost) + " lost  ";
    if (figures.mode != FileMode::Trigger) {
        return text + megabytesText(figures.fileBytes) + " in " + figures.path;
    }
    // In trigger mode an empty path means that no file is being saved, so the length and size of
    // what is kept are shown; otherwise the file and the time left.
    if (figures.path.empty()) {
        return text + "last " + oneDecimal(seconds(figures.kept)) + " s kept (" +
               megabytesText(figures.keptBytes) + ")";
    }
    return text + "saving " + figures.path + " (" + megabytesText(figures.fileBytes) + ", " +
           oneDecimal(seconds(figures.toGo)) + " s to go)";
}

}  // namespace qrk::record
