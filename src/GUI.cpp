// SPDX-License-Identifier: Apache-2.0
// The viewer: GLUT start-up, the four callbacks and the process-wide state.
// Each frame takes one scan and draws it from above, the sensor at the centre
// of the window, over the scale overlay.

#include <GL/glut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ExitOnSignal.h"
#include "ProcessState.h"
#include "ScaleOverlay.h"
#include "SensorLink.h"
#include "SnapshotWriter.h"

namespace {
// Set up before urg is constructed: the end by a stop signal must come after
// urg's destructor has stopped the scan stream.
[[maybe_unused]] const bool STOP_SIGNALS_HANDLED = handleStopSignals();
}  // namespace

qrk::UrgCtrl urg;
int SCREEN_W = 0;
int SCREEN_H = 0;
float PIXELS_PER_METRE = 0;
bool saveTextFile = false;

namespace {

// Half of the window's larger dimension spans this many metres.
constexpr float MAX_RANGE = 6.0;

constexpr int INITIAL_WINDOW_SIZE_PX = 600;
constexpr char WINDOW_TITLE[] = "Tarvik";
constexpr float READING_POINT_SIZE_PX = 3;
constexpr double METRES_PER_MM = 0.001;

constexpr unsigned char KEY_ESCAPE = 27;
constexpr unsigned char KEY_SPACE = 32;

}  // namespace

void reshape(int w, int h) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, w, h);
    gluOrtho2D(0, w, 0, h);
    const int largerSizePx = w > h ? w : h;
    PIXELS_PER_METRE = static_cast<float>(largerSizePx * 0.5 / MAX_RANGE);
    SCREEN_W = w;
    SCREEN_H = h;
}

void draw() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawScaleOverlay();

    // Kept from frame to frame: capture() trades its room for the scan's.
    static std::vector<long> rangesMm;
    long timestampMs = 0;  // filled by capture, not used
    const int capturedCount = urg.capture(rangesMm, &timestampMs);
    endIfStopSignalReceived();
    // The library promises no more readings than it stored; never trust that
    // far enough to read past the buffer.
    const int readingCount = std::min(capturedCount, static_cast<int>(rangesMm.size()));

    std::string snapshotName;
    std::FILE* snapshotFile = nullptr;
    if (saveTextFile && capturedCount < 0) {
        // No scan came: an empty file would read like a scan with no reading.
        holdSnapshotRequest(urg.what());
    } else if (saveTextFile) {
        snapshotFile = beginSnapshot(snapshotName);
    }

    for (int i = 0; i < readingCount; ++i) {
        const float angleRad = static_cast<float>(urg.index2rad(i));
        const long rangeMm = rangesMm[i];
        if (rangeMm < urg.minDistance() || rangeMm > urg.maxDistance()) {
            continue;
        }
        const float rangeM = static_cast<float>(rangeMm * METRES_PER_MM);
        const float x = static_cast<float>(
            PIXELS_PER_METRE * (rangeM * std::cos(static_cast<double>(angleRad))) + SCREEN_W / 2);
        const float y = static_cast<float>(
            PIXELS_PER_METRE * (rangeM * std::sin(static_cast<double>(angleRad))) + SCREEN_H / 2);

        if (snapshotFile != nullptr) {
            writeSnapshotReading(snapshotFile, angleRad, rangeMm);
        }

        glColor3f(0, 1, 0);
        glPointSize(READING_POINT_SIZE_PX);
        glBegin(GL_POINTS);
        glVertex2f(x, y);
        glEnd();
    }

    if (snapshotFile != nullptr) {
        endSnapshot(snapshotFile, snapshotName);
    }

    glutSwapBuffers();
}

// A new frame, with a new scan, whenever no event waits; capture paces it.
void idle() {
    draw();
}

void keyboard(unsigned char key, int, int) {
    switch (key) {
        case KEY_ESCAPE:
            std::exit(0);
        case KEY_SPACE:
            saveTextFile = true;
            break;
        default:
            break;
    }
}

int main(int argc, char** argv) {
    // GLUT takes its own options out of argv; the program reads no argument.
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(INITIAL_WINDOW_SIZE_PX, INITIAL_WINDOW_SIZE_PX);
    glutCreateWindow(WINDOW_TITLE);
    glutDisplayFunc(draw);
    glutIdleFunc(idle);
    glutReshapeFunc(reshape);
    glutKeyboardFunc(keyboard);
    initLaser();
    glutMainLoop();
    return 0;
}
