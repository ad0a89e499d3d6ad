#include "FrameRun.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <urg/UrgCtrl.h>
#include "ChildProcess.h"
#include "FileLines.h"
#include "ProcessUsage.h"
#include "SimProcess.h"
#include "ViewerSession.h"
#include "XSession.h"
#include "XvfbServer.h"

namespace qrk::bench {

namespace {

using Clock = std::chrono::steady_clock;
using qrk::test::ChildProcess;
using qrk::test::SpawnOptions;

constexpr long BAUD_RATE = 115200;
constexpr char VIEWER_TITLE[] = "Tarvik";
constexpr char FLOOR_TITLE[] = "Tarvik floor";
constexpr char WINDOW_GEOMETRY[] = "600x600+0+0";
constexpr char SNAPSHOT_NAME[] = "data-001.txt";
constexpr std::chrono::seconds PATH_TIMEOUT{5};
constexpr std::chrono::seconds WINDOW_TIMEOUT{15};
constexpr std::chrono::seconds EXIT_TIMEOUT{5};
// Start-up (connect, first frames, the renderer's first compiles) stays out
// of the measured window.
constexpr std::chrono::seconds WARM_UP{2};
// Time for the frame that writes the snapshot to pass before measuring; the
// floor waits as long, so both start measuring as far from their start.
constexpr std::chrono::seconds SNAPSHOT_SETTLE{1};

struct Measured {
    MonotonicTime start;
    MonotonicTime end;
    double processorShare = 0;
    long contextSwitches = 0;
    long peakResidentKib = 0;
};

// urg-sim serving one class, each scan reply it sends logged to `scanLog`.
struct RunningSim {
    std::unique_ptr<ChildProcess> process;
    std::string devicePath;
};

SpawnOptions glutProgram(const std::string& display, std::vector<std::string> argv,
                         const std::string& swapLogPath) {
    SpawnOptions spawn;
    spawn.argv = std::move(argv);
    // One rasteriser thread, as the tests run the viewer: llvmpipe starts one
    // per core otherwise.
    spawn.setEnv = {"DISPLAY=" + display, "LP_NUM_THREADS=1",
                    std::string("LD_PRELOAD=") + SWAP_LOG_LIBRARY,
                    "TARVIK_SWAP_LOG=" + swapLogPath};
    spawn.unsetEnv = {"URG_DEVICE"};
    return spawn;
}

// Processor share and peak memory of `program` over `duration` from now.
std::optional<Measured> measure(ChildProcess& program, std::chrono::seconds duration) {
    Measured measured;
    measured.start = Clock::now();
    std::optional<ThreadsUsage> before = threadsUsageOf(program.pid());
    std::this_thread::sleep_for(duration);
    std::optional<ThreadsUsage> after = threadsUsageOf(program.pid());
    measured.end = Clock::now();
    std::optional<long> peak = peakResidentKib(program.pid());
    if (!before || !after || !peak) {
        return std::nullopt;
    }
    measured.processorShare = std::chrono::duration<double>(after->runTime - before->runTime) /
                              std::chrono::duration<double>(measured.end - measured.start);
    measured.contextSwitches = after->contextSwitches - before->contextSwitches;
    measured.peakResidentKib = *peak;
    return measured;
}

// Waits for `program`'s window, lets it warm up (and, with `snapshotFirst`,
// presses space for one snapshot), measures it, then quits it with Escape as a
// user does: its swap log is complete once it exited 0.
std::optional<Measured> measureInWindow(e2e::XSession& x, const std::string& display,
                                        ChildProcess& program, const char* title,
                                        std::chrono::seconds duration, bool snapshotFirst,
                                        std::string& error) {
    std::optional<e2e::Window> window = x.waitForWindow(title, WINDOW_TIMEOUT);
    if (!window) {
        error = std::string("no window '") + title + "': " + program.startError() +
                program.stdoutText() + program.stderrText();
        return std::nullopt;
    }
    const std::string windowId = std::to_string(*window);
    std::this_thread::sleep_for(WARM_UP);
    if (snapshotFirst) {
        e2e::runXdotool(display, {"windowfocus", "--sync", windowId, "key", "space"});
    }
    std::this_thread::sleep_for(SNAPSHOT_SETTLE);
    std::optional<Measured> measured = measure(program, duration);
    if (!measured) {
        error = std::string("'") + title + "' ended while measured: " + program.stderrText();
        return std::nullopt;
    }
    e2e::runXdotool(display, {"windowfocus", "--sync", windowId, "key", "Escape"});
    if (program.waitForExit(EXIT_TIMEOUT) != 0) {
        error = std::string("'") + title + "' did not exit 0 after Escape: " + program.stderrText();
        return std::nullopt;
    }
    return measured;
}

// Readings per scan, from one capture of a client of our own before the
// viewer connects.
long stepsPerScan(const std::string& devicePath, std::string& error) {
    qrk::UrgCtrl probe;
    if (!probe.connect(devicePath.c_str(), BAUD_RATE)) {
        error = std::string("cannot connect to urg-sim: ") + probe.what();
        return 0;
    }
    std::vector<long> rangesMm;
    long timestampMs = 0;
    const int count = probe.capture(rangesMm, &timestampMs);
    if (count <= 0) {
        error = std::string("no scan from urg-sim: ") + probe.what();
    }
    return count;
}

RunningSim startSim(const std::string& modelClass, const std::string& scanLog, std::string& error) {
    RunningSim sim;
    sim.process = std::make_unique<ChildProcess>(
        SpawnOptions{{qrk::test::simulatorPath(), "--model", modelClass},
                     {std::string("LD_PRELOAD=") + SCAN_LOG_LIBRARY, "TARVIK_SCAN_LOG=" + scanLog},
                     {},
                     {}});
    std::optional<std::string> devicePath = sim.process->readStdoutLine(PATH_TIMEOUT);
    if (!devicePath) {
        error = "urg-sim did not start: " + sim.process->startError() + sim.process->stderrText();
        return sim;
    }
    sim.devicePath = *devicePath;
    return sim;
}

// The scan times `sim` logged, once it has ended.
std::optional<std::vector<MonotonicTime>> scansLogged(RunningSim& sim, const std::string& scanLog,
                                                      std::string& error) {
    sim.process->terminate();
    std::optional<std::vector<MonotonicTime>> scans = loadMonotonicTimes(scanLog, error);
    if (scans && scans->empty()) {
        error = "urg-sim logged no scan: was the logging library preloaded? " +
                sim.process->stderrText();
        return std::nullopt;
    }
    return scans;
}

// Points per frame with a scan, from the floor's last line ("frame_floor: F
// frames, S with a scan, P points, D replies dropped"); 0 when it has none.
double floorPointsPerFrame(const std::string& floorOutput) {
    long frames = 0;
    long framesWithScan = 0;
    long points = 0;
    if (std::sscanf(floorOutput.c_str(), "frame_floor: %ld frames, %ld with a scan, %ld points",
                    &frames, &framesWithScan, &points) != 3 ||
        framesWithScan <= 0) {
        return 0;
    }
    return double(points) / double(framesWithScan);
}

}  // namespace

FrameRunFigures runFrameMeasurement(const FrameRunSettings& settings, std::string& error) {
    FrameRunFigures figures;
    const std::string viewerScanLog = settings.scratchFolder + "/viewer-scans.log";
    const std::string floorScanLog = settings.scratchFolder + "/floor-scans.log";
    const std::string viewerSwapLog = settings.scratchFolder + "/viewer-swaps.log";
    const std::string floorSwapLog = settings.scratchFolder + "/floor-swaps.log";
    const std::string snapshot = settings.scratchFolder + "/" + SNAPSHOT_NAME;

    e2e::XvfbServer xvfb;
    if (xvfb.display().empty()) {
        error = xvfb.error();
        return figures;
    }
    e2e::XSession x(xvfb.display());

    RunningSim viewerSim = startSim(settings.modelClass, viewerScanLog, error);
    if (!error.empty()) {
        return figures;
    }
    figures.stepsPerScan = stepsPerScan(viewerSim.devicePath, error);
    if (!error.empty()) {
        return figures;
    }
    SpawnOptions viewerSpawn =
        glutProgram(xvfb.display(), {TARVIK_PROGRAM, "-geometry", WINDOW_GEOMETRY}, viewerSwapLog);
    viewerSpawn.setEnv.push_back("URG_DEVICE=" + viewerSim.devicePath);
    viewerSpawn.workingDirectory = settings.scratchFolder;
    ChildProcess viewer(viewerSpawn);
    std::optional<Measured> viewerRun =
        measureInWindow(x, xvfb.display(), viewer, VIEWER_TITLE, settings.measured, true, error);
    if (!viewerRun) {
        return figures;
    }
    std::optional<std::vector<MonotonicTime>> viewerScans =
        scansLogged(viewerSim, viewerScanLog, error);
    std::optional<std::vector<MonotonicTime>> viewerSwaps =
        viewerScans ? loadMonotonicTimes(viewerSwapLog, error) : std::nullopt;
    const std::vector<std::string> snapshotLines = qrk::test::readLines(snapshot);
    if (!viewerScans || !viewerSwaps) {
        return figures;
    }
    if (viewerSwaps->empty()) {
        error = "the viewer logged no swap: was the logging library preloaded?";
        return figures;
    }
    if (snapshotLines.empty()) {
        error = snapshot + ": the viewer wrote no snapshot after the space key";
        return figures;
    }
    figures.scanPeriod = meanInterval(*viewerScans, viewerRun->start, viewerRun->end);
    figures.pointsPerFrame = static_cast<long>(snapshotLines.size());
    figures.viewerFrames =
        scanFrameFigures(*viewerScans, *viewerSwaps, viewerRun->start, viewerRun->end);
    figures.viewerProcessorShare = viewerRun->processorShare;
    figures.viewerContextSwitches = viewerRun->contextSwitches;
    figures.viewerPeakResidentKib = viewerRun->peakResidentKib;

    RunningSim floorSim = startSim(settings.modelClass, floorScanLog, error);
    if (!error.empty()) {
        return figures;
    }
    ChildProcess floor(glutProgram(
        xvfb.display(),
        {FRAME_FLOOR_PROGRAM, "-geometry", WINDOW_GEOMETRY, "--device", floorSim.devicePath},
        floorSwapLog));
    std::optional<Measured> floorRun =
        measureInWindow(x, xvfb.display(), floor, FLOOR_TITLE, settings.measured, false, error);
    if (!floorRun) {
        return figures;
    }
    std::optional<std::vector<MonotonicTime>> floorScans =
        scansLogged(floorSim, floorScanLog, error);
    std::optional<std::vector<MonotonicTime>> floorSwaps =
        floorScans ? loadMonotonicTimes(floorSwapLog, error) : std::nullopt;
    if (!floorScans || !floorSwaps) {
        return figures;
    }
    if (floorSwaps->empty()) {
        error = "the floor logged no swap: " + floor.stderrText();
        return figures;
    }
    figures.floorPointsPerFrame = floorPointsPerFrame(floor.stdoutText());
    figures.floorFrames =
        scanFrameFigures(*floorScans, *floorSwaps, floorRun->start, floorRun->end);
    figures.floorProcessorShare = floorRun->processorShare;
    figures.floorContextSwitches = floorRun->contextSwitches;
    figures.floorPeakResidentKib = floorRun->peakResidentKib;
    return figures;
}

}  // namespace qrk::bench
