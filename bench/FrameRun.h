#pragma once

// One measured run of one sensor class: urg-sim serves the room, the viewer
// draws it in a private X server for a while; then a fresh urg-sim of the same
// class serves the floor program, a bare client that reads and draws the same
// stream, for as long. Blocks for about twice `measured` plus the start-up of
// both programs.

#include <chrono>
#include <string>

#include "FrameTimeline.h"

namespace qrk::bench {

struct FrameRunSettings {
    std::string modelClass;             // as urg-sim's --model takes it
    std::chrono::seconds measured{20};  // each program's measured window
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
