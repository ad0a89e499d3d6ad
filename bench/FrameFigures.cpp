// SPDX-License-Identifier: Apache-2.0
// Frame figures of the viewer: for each sensor class, urg-sim serves its room
// while the real viewer draws it in a private Xvfb (llvmpipe, one rasteriser
// thread), and at the same time a bare GLUT floor program reads the same
// stream from a second urg-sim and draws it as the viewer does. Prints, per class, one line per
// figure: frames drawn per scan sent, the latency from a scan's last byte to
// the swap that shows it, the processor share of both and their ratio, their
// context switches per scan, peak resident memory. With --runs N each value
// shows as min/median/max over the runs.
//
//   frame_figures [--seconds S] [--warm-up W] [--runs N] [--models A240,C270,C270F]
//
// Not a test: nothing here is asserted. Takes about (W + S + 10 s) per class
// and run: 95 s by default.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "FrameRun.h"
#include "ViewerSession.h"

namespace {

using namespace qrk::bench;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Its own code, so a caller can tell a wrong command line from a measurement that failed.
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_FAILED = 1;
constexpr int DEFAULT_SECONDS = 20;
constexpr int DEFAULT_WARM_UP_SECONDS = 65;
constexpr char DEFAULT_MODELS[] = "A240,C270,C270F";
constexpr double PERCENT = 100.0;
constexpr double KIB_PER_MIB = 1024.0;
constexpr double P99 = 0.99;
constexpr double MEDIAN = 0.5;

// `models` has no default here: readOptions() fills it, from DEFAULT_MODELS if --models isn't
// given.
struct Options {
    std::chrono::seconds seconds{DEFAULT_SECONDS};
    std::chrono::seconds warmUp{DEFAULT_WARM_UP_SECONDS};
    int runs = 1;
    std::vector<std::string> models;
};

// Callers rely on this not returning: readOptions() would otherwise go on past the last argument.
[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr,
                 "frame_figures: %s\n"
                 "usage: frame_figures [--seconds S] [--warm-up W] [--runs N] "
                 "[--models A240,C270,C270F]\n",
                 problem.c_str());
    std::exit(EXIT_USAGE);
}

int positive(const std::string& name, const std::string& value) {
    std::size_t used = 0;
    int number = 0;
    try {
        // stoi stops at the first character that is no digit and throws on no number or one too
        // big for int. "12s" gives used = 2 against a size of 3, a throw leaves used at 0, and
        // both are refused, as are 0 and negative numbers.
        number = std::stoi(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != value.size() || used == 0 || number <= 0) {
        usage(name + " '" + value + "': expected a whole number above 0");
    }
    return number;
}

// Empty items are left out: "A240,,C270," gives two, and "," gives none, which readOptions()
// refuses.
std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> items;
    std::istringstream stream(list);
    for (std::string item; std::getline(stream, item, ',');) {
        if (!item.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

Options readOptions(int argc, char** argv) {
    Options options;
    std::string models = DEFAULT_MODELS;
    // Every option takes a value, so arguments go in pairs: the ++i below moves to the value and
    // the loop's to the next name. An option given twice keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            usage(name + ": expected a value after it");
        }
        const std::string value = argv[++i];
        if (name == "--seconds") {
            options.seconds = std::chrono::seconds(positive(name, value));
        } else if (name == "--warm-up") {
            options.warmUp = std::chrono::seconds(positive(name, value));
        } else if (name == "--runs") {
            options.runs = positive(name, value);
        } else if (name == "--models") {
            models = value;
        } else {
            usage(name + ": unknown option");
        }
    }
    options.models = splitList(models);
    if (options.models.empty()) {
        usage("--models: expected at least one class");
    }
    return options;
}

// The printed values of one run, in the units they are printed in.
struct PrintedValues {
    // printedValues() fills these by position and they are all doubles, so a field added or moved
    // here without the same change there would put figures under wrong names with no complaint
    // from the compiler.
    double steps, points, floorPoints, scanPeriodMs;
    double framesPerScan, scans, scansNotShown;
    double floorFramesPerScan, floorScans, floorScansNotShown;
    double latencyP50Ms, latencyP99Ms, latencyMaxMs;
    double floorLatencyP50Ms, floorLatencyP99Ms, floorLatencyMaxMs;
    double viewerCpuPercent, floorCpuPercent, viewerToFloor;
    double viewerSwitchesPerScan, floorSwitchesPerScan;
    double viewerPeakMib, floorPeakMib;
};

// `fraction` is a share of the latencies, not a percentage: 0.5 is the median, and 1.0 is used for
// the maximum.
double latencyMs(const ScanFrameFigures& frames, double fraction) {
    return Milliseconds(percentile(frames.latencies, fraction)).count();
}

// A window without scans gives 0 instead of a division by zero.
double perScan(long count, const ScanFrameFigures& frames) {
    return frames.scans > 0 ? double(count) / double(frames.scans) : 0.0;
}

PrintedValues printedValues(const FrameRunFigures& run) {
    // A viewer share of 0.30 over a floor share of 0.12 gives 2.5. A floor share of 0 gives 0,
    // which stands for no ratio, not for a viewer that cost nothing.
    const double ratio =
        run.floorProcessorShare > 0 ? run.viewerProcessorShare / run.floorProcessorShare : 0.0;
    // The order is that of PrintedValues' fields. Shares are fractions and become percent (0.30 to
    // 30), KiB become MiB.
    return {double(run.stepsPerScan),
            double(run.pointsPerFrame),
            run.floorPointsPerFrame,
            Milliseconds(run.scanPeriod).count(),
            run.viewerFrames.framesPerScan(),
            double(run.viewerFrames.scans),
            double(run.viewerFrames.scansNotShown),
            run.floorFrames.framesPerScan(),
            double(run.floorFrames.scans),
            double(run.floorFrames.scansNotShown),
            latencyMs(run.viewerFrames, MEDIAN),
            latencyMs(run.viewerFrames, P99),
            latencyMs(run.viewerFrames, 1.0),
            latencyMs(run.floorFrames, MEDIAN),
            latencyMs(run.floorFrames, P99),
            latencyMs(run.floorFrames, 1.0),
            PERCENT * run.viewerProcessorShare,
            PERCENT * run.floorProcessorShare,
            ratio,
            perScan(run.viewerContextSwitches, run.viewerFrames),
            perScan(run.floorContextSwitches, run.floorFrames),
            run.viewerPeakResidentKib / KIB_PER_MIB,
            run.floorPeakResidentKib / KIB_PER_MIB};
}

// One value, or min/median/max of it over the runs.
std::string spread(const std::vector<PrintedValues>& runs, double PrintedValues::*value,
                   const char* format) {
    // Each figure is sorted on its own copy, so the min, median and max printed for two figures
    // may come from different runs.
    std::vector<double> values;
    for (const PrintedValues& run : runs) {
        values.push_back(run.*value);
    }
    std::sort(values.begin(), values.end());
    auto text = [format](double number) {
        char buffer[64];
        // `format` must take exactly one double; a text beyond 63 characters would be cut.
        std::snprintf(buffer, sizeof buffer, format, number);
        return std::string(buffer);
    };
    // front() needs at least one value; positive() keeps --runs above 0, so there is one.
    if (values.size() == 1) {
        return text(values.front());
    }
    // With an even count the median is the mean of the middle two: 1, 2, 3, 10 as "%.1f" gives
    // 1.0/2.5/10.0.
    const std::size_t middle = values.size() / 2;
    const double median =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return text(values.front()) + "/" + text(median) + "/" + text(values.back());
}

void printFigures(const std::string& model, const std::vector<FrameRunFigures>& figures) {
    // Converted once, then read by every spreadOf() call below through a pointer to the field.
    std::vector<PrintedValues> runs;
    for (const FrameRunFigures& run : figures) {
        runs.push_back(printedValues(run));
    }
    auto spreadOf = [&runs](double PrintedValues::*value, const char* format) {
        return spread(runs, value, format);
    };
    const char* name = model.c_str();
    // The strings spreadOf() returns live until the whole printf call is done, so their c_str()
    // pointers hold that long.
    std::printf("%s: %s steps a scan, %s points a frame (floor %s), %s ms a scan%s\n", name,
                spreadOf(&PrintedValues::steps, "%.0f").c_str(),
                spreadOf(&PrintedValues::points, "%.0f").c_str(),
                spreadOf(&PrintedValues::floorPoints, "%.1f").c_str(),
                spreadOf(&PrintedValues::scanPeriodMs, "%.1f").c_str(),
                runs.size() > 1 ? " (each figure min/median/max of the runs)" : "");
    std::printf(
        "%s frames per scan: %s (scans in the window %s, not shown before the next %s); "
        "floor %s (%s, %s)\n",
        name, spreadOf(&PrintedValues::framesPerScan, "%.3f").c_str(),
        spreadOf(&PrintedValues::scans, "%.0f").c_str(),
        spreadOf(&PrintedValues::scansNotShown, "%.0f").c_str(),
        spreadOf(&PrintedValues::floorFramesPerScan, "%.3f").c_str(),
        spreadOf(&PrintedValues::floorScans, "%.0f").c_str(),
        spreadOf(&PrintedValues::floorScansNotShown, "%.0f").c_str());
    // The percentiles are taken within each run first and only then spread over the runs;
    // latencies of different runs are never pooled.
    std::printf(
        "%s latency last byte to swap: p50 %s ms, p99 %s ms, max %s ms; "
        "floor p50 %s ms, p99 %s ms, max %s ms\n",
        name, spreadOf(&PrintedValues::latencyP50Ms, "%.2f").c_str(),
        spreadOf(&PrintedValues::latencyP99Ms, "%.2f").c_str(),
        spreadOf(&PrintedValues::latencyMaxMs, "%.2f").c_str(),
        spreadOf(&PrintedValues::floorLatencyP50Ms, "%.2f").c_str(),
        spreadOf(&PrintedValues::floorLatencyP99Ms, "%.2f").c_str(),
        spreadOf(&PrintedValues::floorLatencyMaxMs, "%.2f").c_str());
    std::printf("%s CPU: viewer %s %%, floor %s %%, viewer/floor %s\n", name,
                spreadOf(&PrintedValues::viewerCpuPercent, "%.1f").c_str(),
                spreadOf(&PrintedValues::floorCpuPercent, "%.1f").c_str(),
                spreadOf(&PrintedValues::viewerToFloor, "%.2f").c_str());
    std::printf("%s context switches per scan: viewer %s, floor %s\n", name,
                spreadOf(&PrintedValues::viewerSwitchesPerScan, "%.2f").c_str(),
                spreadOf(&PrintedValues::floorSwitchesPerScan, "%.2f").c_str());
    std::printf("%s peak resident memory: viewer %s MiB, floor %s MiB\n", name,
                spreadOf(&PrintedValues::viewerPeakMib, "%.1f").c_str(),
                spreadOf(&PrintedValues::floorPeakMib, "%.1f").c_str());
    // Sends a class's lines out at once even when stdout is a pipe or a file.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = readOptions(argc, argv);
    // figures[m] belongs to models[m]; a class named twice gets two entries.
    std::vector<std::vector<FrameRunFigures>> figures(options.models.size());
    // Runs alternate between the classes, so a change in the machine's load
    // spreads over all of them.
    for (int run = 1; run <= options.runs; ++run) {
        for (std::size_t m = 0; m < options.models.size(); ++m) {
            // Lives for one pass of the loop, so each measurement is given its own.
            e2e::ScratchFolder scratch;
            // Progress goes to stderr, so stdout carries only figures.
            std::fprintf(stderr, "frame_figures: %s, run %d of %d...\n", options.models[m].c_str(),
                         run, options.runs);
            std::string error;
            FrameRunFigures measured = runFrameMeasurement(
                {options.models[m], options.warmUp, options.seconds, scratch.path()}, error);
            // Failure is told by `error`, not by the returned figures. It ends the program before
            // any figure is printed, even when earlier runs succeeded, since printing waits until
            // all runs are in.
            if (!error.empty()) {
                std::fprintf(stderr, "frame_figures: %s: %s\n", options.models[m].c_str(),
                             error.c_str());
                return EXIT_FAILED;
            }
            figures[m].push_back(measured);
        }
    }
    for (std::size_t m = 0; m < options.models.size(); ++m) {
        printFigures(options.models[m], figures[m]);
    }
    return 0;
}
