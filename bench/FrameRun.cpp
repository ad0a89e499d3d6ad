// SPDX-License-Identifier: Apache-2.0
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

// Runs the viewer and the floor program side by side on one virtual X display, each against its
// own simulator, and turns what they logged into one set of figures. Preloaded libraries log the
// simulators' scans and the programs' buffer swaps, and the figures are cut from those logs and
// from process counters by one shared window on the steady clock. The order is fixed: simulators
// and probe, programs, warm-up, snapshot key, measurement, quitting, and only then the logs. A
// step that fails puts its reason in `error` and the run returns early.
constexpr long BAUD_RATE = 115200;
constexpr char VIEWER_TITLE[] = "Tarvik";
// Must match the WINDOW_TITLE that the floor program gives its window, because findWindow() looks
// it up by this text.
constexpr char FLOOR_TITLE[] = "Tarvik floor";
// Side by side, so that neither covers the other (the X server is 2048 wide).
constexpr char VIEWER_GEOMETRY[] = "600x600+0+0";
// At x 640 and 600 wide it covers columns 640 to 1239, clear of the viewer's 0 to 599.
constexpr char FLOOR_GEOMETRY[] = "600x600+640+0";
constexpr char SNAPSHOT_NAME[] = "data-001.txt";
constexpr std::chrono::seconds PATH_TIMEOUT{5};
constexpr std::chrono::seconds WINDOW_TIMEOUT{15};
constexpr std::chrono::seconds EXIT_TIMEOUT{5};
// Time for the frame that writes the snapshot to pass before measuring.
constexpr std::chrono::seconds SNAPSHOT_SETTLE{1};

// One program's share of the measured window.
struct Measured {
    double processorShare = 0;
    // A difference of two counter readings, like the processor share.
    long contextSwitches = 0;
    // One reading taken after the window, not a difference.
    long peakResidentKib = 0;
};

// A GL program in its window.
struct WindowedProgram {
    // Not owned: the ChildProcess must outlive this struct.
    ChildProcess& process;
    const char* title;
    // Empty until findWindow() fills it; quit() needs it to aim its key press.
    std::string windowId;
};

// urg-sim serving one class, each scan reply it sends logged to a file.
struct RunningSim {
    // Null only in the default RunningSim that stands in when an earlier step failed; the run
    // returns before anything dereferences that one.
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
    // A device named in the caller's environment must not choose what is measured: the viewer is
    // given its own URG_DEVICE later, and the floor takes --device.
    spawn.unsetEnv = {"URG_DEVICE"};
    return spawn;
}

// Failure shows in `error`, not in the returned value, which holds a process either way.
RunningSim startSim(const std::string& modelClass, const std::string& scanLog, std::string& error) {
    RunningSim sim;
    sim.process = std::make_unique<ChildProcess>(
        SpawnOptions{{qrk::test::simulatorPath(), "--model", modelClass},
                     {std::string("LD_PRELOAD=") + SCAN_LOG_LIBRARY, "TARVIK_SCAN_LOG=" + scanLog},
                     {},
                     {}});
    // The simulator's first line on standard output is taken as the path of its port, so this also
    // waits until there is a port to connect to.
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
    // The simulator is ended first, so the log no longer grows while it is read. The program
    // reading from it must have quit by then.
    sim.process->terminate();
    std::optional<std::vector<MonotonicTime>> scans = loadMonotonicTimes(scanLog, error);
    // loadMonotonicTimes() accepts an empty file as an empty list, so a log without entries has to
    // be turned into an error here.
    if (scans && scans->empty()) {
        error = "urg-sim logged no scan: was the logging library preloaded? " +
                sim.process->stderrText();
        return std::nullopt;
    }
    return scans;
}

// The swap times `program` logged; it has exited.
std::optional<std::vector<MonotonicTime>> swapsLogged(const WindowedProgram& program,
                                                      const std::string& swapLog,
                                                      std::string& error) {
    std::optional<std::vector<MonotonicTime>> swaps = loadMonotonicTimes(swapLog, error);
    if (swaps && swaps->empty()) {
        error = std::string("'") + program.title +
                "' logged no swap: was the logging library preloaded? " +
                program.process.stderrText();
        return std::nullopt;
    }
    return swaps;
}

bool findWindow(e2e::XSession& x, WindowedProgram& program, std::string& error) {
    std::optional<e2e::Window> window = x.waitForWindow(program.title, WINDOW_TIMEOUT);
    if (!window) {
        error = std::string("no window '") + program.title + "': " + program.process.startError() +
                program.process.stdoutText() + program.process.stderrText();
        return false;
    }
    // xdotool takes the window id as text, here in decimal.
    program.windowId = std::to_string(*window);
    return true;
}

// Quits `program` with Escape, as a user does: its swap log is complete once
// it exited 0.
bool quit(const std::string& display, WindowedProgram& program, std::string& error) {
    // The key goes to whichever window has the focus, and two programs share the display, so
    // `--sync` holds the key back until the focus has moved.
    e2e::runXdotool(display, {"windowfocus", "--sync", program.windowId, "key", "Escape"});
    // waitForExit() gives an empty optional when the time runs out. That compares unequal to 0
    // too, so a program that hangs and one that exits with another status both fail here.
    if (program.process.waitForExit(EXIT_TIMEOUT) != 0) {
        error = std::string("'") + program.title +
                "' did not exit 0 after Escape: " + program.process.stderrText();
        return false;
    }
    return true;
}

// Processor share, context switches and peak memory of both programs over
// `duration` from now, read at the same moments, so that whatever else the
// machine does meanwhile weighs on both alike.
bool measureBoth(ChildProcess& viewer, ChildProcess& floor, std::chrono::seconds duration,
                 Measured& viewerMeasured, Measured& floorMeasured, MonotonicTime& start,
                 MonotonicTime& end) {
    // The clock is read before the first counters and after the last ones, so the wall time
    // encloses both programs' intervals. The viewer is read before the floor on both sides of the
    // sleep, which keeps their two intervals about equally long.
    start = Clock::now();
    std::optional<ThreadsUsage> viewerBefore = threadsUsageOf(viewer.pid());
    std::optional<ThreadsUsage> floorBefore = threadsUsageOf(floor.pid());
    std::this_thread::sleep_for(duration);
    std::optional<ThreadsUsage> viewerAfter = threadsUsageOf(viewer.pid());
    std::optional<ThreadsUsage> floorAfter = threadsUsageOf(floor.pid());
    end = Clock::now();
    std::optional<long> viewerPeak = peakResidentKib(viewer.pid());
    std::optional<long> floorPeak = peakResidentKib(floor.pid());
    // One missing reading voids the run for both programs, since the figures are only meant to be
    // compared.
    if (!viewerBefore || !floorBefore || !viewerAfter || !floorAfter || !viewerPeak || !floorPeak) {
        return false;
    }
    const std::chrono::duration<double> wall = end - start;
    auto measured = [&wall](const ThreadsUsage& before, const ThreadsUsage& after, long peak) {
        // Dividing two durations gives a plain ratio: 3 s of run time over 20 s of wall time is
        // 0.15.
        return Measured{std::chrono::duration<double>(after.runTime - before.runTime) / wall,
                        after.contextSwitches - before.contextSwitches, peak};
    };
    viewerMeasured = measured(*viewerBefore, *viewerAfter, *viewerPeak);
    floorMeasured = measured(*floorBefore, *floorAfter, *floorPeak);
    return true;
}

// What `program` and the simulator it reads said, when either has ended.
std::string endedWhileMeasured(WindowedProgram& program, RunningSim& sim) {
    // Stays empty when both are still running, so the caller can join the results for the two
    // programs without checking them.
    std::string said;
    for (auto [name, process] :
         {std::pair<std::string, ChildProcess*>{program.title, &program.process},
          {std::string("its urg-sim"), sim.process.get()}}) {
        if (!process->running()) {
            // The process has already ended, so a zero timeout is enough to fetch its status
            // without blocking.
            const std::optional<int> status = process->waitForExit(std::chrono::seconds(0));
            said += "'" + name + "' ended (status " + (status ? std::to_string(*status) : "?") +
                    "): " + process->stderrText() + " ";
        }
    }
    return said;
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
    // The count is returned even when it is zero or negative; the caller decides by `error`, not
    // by the count.
    if (count <= 0) {
        error = std::string("no scan from urg-sim: ") + probe.what();
    }
    return count;
}

// Points per frame with a scan, from the floor's last line ("frame_floor: F
// frames, S with a scan, P points, D replies dropped"); 0 when it has none.
double floorPointsPerFrame(const std::string& floorOutput) {
    long frames = 0;
    long framesWithScan = 0;
    long points = 0;
    // The match starts at the first character, so the floor may print nothing on standard output
    // before this line. For example, 800 frames with a scan and 864000 points give 1080 points per
    // frame. The second condition keeps the division below from dividing by zero.
    if (std::sscanf(floorOutput.c_str(), "frame_floor: %ld frames, %ld with a scan, %ld points",
                    &frames, &framesWithScan, &points) != 3 ||
        framesWithScan <= 0) {
        return 0;
    }
    return double(points) / double(framesWithScan);
}

}  // namespace

// `error` must be empty on entry: it is never cleared here, and the start-up steps test it to
// decide whether to go on. After a failure some figures may already be filled in.
FrameRunFigures runFrameMeasurement(const FrameRunSettings& settings, std::string& error) {
    FrameRunFigures figures;
    const std::string viewerScanLog = settings.scratchFolder + "/viewer-scans.log";
    const std::string floorScanLog = settings.scratchFolder + "/floor-scans.log";
    const std::string viewerSwapLog = settings.scratchFolder + "/viewer-swaps.log";
    const std::string floorSwapLog = settings.scratchFolder + "/floor-swaps.log";
    const std::string snapshot = settings.scratchFolder + "/" + SNAPSHOT_NAME;

    // Declared first and so destroyed last: on every return the programs and simulators are
    // destroyed before the display they were started with.
    e2e::XvfbServer xvfb;
    if (xvfb.display().empty()) {
        error = xvfb.error();
        return figures;
    }
    e2e::XSession x(xvfb.display());
    RunningSim viewerSim = startSim(settings.modelClass, viewerScanLog, error);
    if (error.empty()) {
        // Asking one simulator is enough, as both serve the same class. The scans sent to this
        // probe land in the viewer's scan log as well, but they lie before the measured window and
        // are not counted.
        figures.stepsPerScan = stepsPerScan(viewerSim.devicePath, error);
    }
    RunningSim floorSim =
        error.empty() ? startSim(settings.modelClass, floorScanLog, error) : RunningSim{};
    if (!error.empty()) {
        return figures;
    }

    SpawnOptions viewerSpawn =
        glutProgram(xvfb.display(), {TARVIK_PROGRAM, "-geometry", VIEWER_GEOMETRY}, viewerSwapLog);
    viewerSpawn.setEnv.push_back("URG_DEVICE=" + viewerSim.devicePath);
    // The snapshot is looked for in the scratch folder under a bare file name, so the viewer has
    // to run there.
    viewerSpawn.workingDirectory = settings.scratchFolder;
    ChildProcess viewerProcess(viewerSpawn);
    // glutInit() removes `-geometry` and its value from the arguments, which leaves exactly the
    // three that the floor's devicePath() insists on.
    ChildProcess floorProcess(glutProgram(
        xvfb.display(),
        {FRAME_FLOOR_PROGRAM, "-geometry", FLOOR_GEOMETRY, "--device", floorSim.devicePath},
        floorSwapLog));
    WindowedProgram viewer{viewerProcess, VIEWER_TITLE, {}};
    WindowedProgram floor{floorProcess, FLOOR_TITLE, {}};
    if (!findWindow(x, viewer, error) || !findWindow(x, floor, error)) {
        return figures;
    }
    // Counted from the moment both windows exist, so the program found first warms up slightly
    // longer.
    std::this_thread::sleep_for(settings.warmUp);
    e2e::runXdotool(xvfb.display(), {"windowfocus", "--sync", viewer.windowId, "key", "space"});
    std::this_thread::sleep_for(SNAPSHOT_SETTLE);
    Measured viewerRun;
    Measured floorRun;
    MonotonicTime start;
    MonotonicTime end;
    if (!measureBoth(viewerProcess, floorProcess, settings.measured, viewerRun, floorRun, start,
                     end)) {
        error = "a program ended while measured: " + endedWhileMeasured(viewer, viewerSim) +
                endedWhileMeasured(floor, floorSim);
        return figures;
    }
    // Both programs must quit while their simulators still run: if its line hangs up, the floor
    // exits with status 1, and quit() accepts only 0.
    if (!quit(xvfb.display(), viewer, error) || !quit(xvfb.display(), floor, error)) {
        return figures;
    }

    // Each of these four loads runs only if the one before it succeeded. `error` therefore keeps
    // the first failure, and the single test of `floorSwaps` below vouches for all four lists.
    std::optional<std::vector<MonotonicTime>> viewerScans =
        scansLogged(viewerSim, viewerScanLog, error);
    std::optional<std::vector<MonotonicTime>> floorScans =
        viewerScans ? scansLogged(floorSim, floorScanLog, error) : std::nullopt;
    std::optional<std::vector<MonotonicTime>> viewerSwaps =
        floorScans ? swapsLogged(viewer, viewerSwapLog, error) : std::nullopt;
    std::optional<std::vector<MonotonicTime>> floorSwaps =
        viewerSwaps ? swapsLogged(floor, floorSwapLog, error) : std::nullopt;
    const std::vector<std::string> snapshotLines = qrk::test::readLines(snapshot);
    if (!floorSwaps) {
        return figures;
    }
    // Tested after the logs, so that a log's error is not overwritten by this one.
    if (snapshotLines.empty()) {
        error = snapshot + ": the viewer wrote no snapshot after the space key";
        return figures;
    }
    // Taken from the viewer's simulator alone; the floor's scans enter only its own frame figures.
    figures.scanPeriod = meanInterval(*viewerScans, start, end);
    figures.pointsPerFrame = static_cast<long>(snapshotLines.size());
    figures.floorPointsPerFrame = floorPointsPerFrame(floorProcess.stdoutText());
    figures.viewerFrames = scanFrameFigures(*viewerScans, *viewerSwaps, start, end);
    figures.floorFrames = scanFrameFigures(*floorScans, *floorSwaps, start, end);
    figures.viewerProcessorShare = viewerRun.processorShare;
    figures.floorProcessorShare = floorRun.processorShare;
    figures.viewerContextSwitches = viewerRun.contextSwitches;
    figures.floorContextSwitches = floorRun.contextSwitches;
    figures.viewerPeakResidentKib = viewerRun.peakResidentKib;
    figures.floorPeakResidentKib = floorRun.peakResidentKib;
    return figures;
}

}  // namespace qrk::bench
