// SPDX-License-Identifier: Apache-2.0
#pragma once

// One measured run of one sensor class, in a private X server: the viewer
// against one urg-sim, and beside it, at the same time, the floor program (a
// bare client that reads and draws the same stream as the viewer does)
// against another urg-sim of the same class; both are measured over the same
// window, so that the machine's other load weighs on both alike. Blocks for
// about `warmUp` plus `measured` plus the start-up of the programs.

#include <chrono>
#include <string>

#include "FrameTimeline.h"

namespace qrk::bench {

struct FrameRunSettings {
    std::string modelClass;  // as urg-sim's --model takes it
    // From the windows' appearance to the measured window: start-up (the
    // renderer's first compiles) stays out, and so does the library's first
    // minute, over which the sensor-clock estimate's window fills and its
    // cost per scan grows.
    std::chrono::seconds warmUp{65};
    std::chrono::seconds measured{20};  // the window both programs are measured over
    std::string scratchFolder;          // logs and the snapshot go here
};

struct FrameRunFigures {
    long stepsPerScan = 0;                  // readings in one scan, as the library captures them
    long pointsPerFrame = 0;                // readings drawn in one frame (the snapshot's lines)
    double floorPointsPerFrame = 0;         // the floor's, over its frames with a scan
    std::chrono::nanoseconds scanPeriod{};  // mean gap between the scans sent while measured
    ScanFrameFigures viewerFrames;
    ScanFrameFigures floorFrames;
    double viewerProcessorShare = 0;  // processor time / wall time, 1.0 = one core
    double floorProcessorShare = 0;
    long viewerContextSwitches = 0;  // all threads', over the measured window
    long floorContextSwitches = 0;
    long viewerPeakResidentKib = 0;
    long floorPeakResidentKib = 0;
};

// Runs both programs; empty `error` on success, else what went wrong (and the
// figures are not valid).
FrameRunFigures runFrameMeasurement(const FrameRunSettings& settings, std::string& error);

}  // namespace qrk::bench
