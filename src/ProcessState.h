// SPDX-License-Identifier: Apache-2.0
#pragma once

// The viewer's process-wide state: one instance of each, alive for the whole
// run, defined in GUI.cpp. Everything runs on GLUT's one thread.

#include <urg/UrgCtrl.h>

// The one sensor. Constructed before main runs and destroyed in the normal
// exit sequence, so leaving through exit() (Escape, the window closed, a stop
// signal: StopSignals.h) still stops the scan stream.
extern qrk::UrgCtrl urg;

// Window width and height in pixels as the last reshape gave them; 0 until
// GLUT reports the first size.
extern int SCREEN_W;
extern int SCREEN_H;

// Screen scale in pixels per metre; 0 until the first reshape.
extern float PIXELS_PER_METRE;

// Snapshot request: set by the space key, cleared by the frame that writes the
// file (or fails to open it); a frame without a scan leaves it set.
extern bool saveTextFile;
