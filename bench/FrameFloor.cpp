// SPDX-License-Identifier: Apache-2.0
// The floor for the viewer's frame: a bare GLUT client that reads the same
// stream from the same kind of port and draws each scan as the viewer does,
// with no sensor library in between. Its link is a raw port, poll and read
// (FloorLink); its decoding one pass over the bytes as they arrive
// (FloorScanDecoder); its frame the viewer's: the scale overlay (the viewer's
// own code), then the wait for the next scan, then per reading the viewer's
// angle, range check, trigonometry and one GL_POINTS primitive with its colour
// and point size. What the viewer costs beyond it is its read path.
//
//   frame_floor [GLUT OPTIONS] --device PATH
//
// Escape quits, and prints one line on standard output: frames drawn, frames
// with a scan, points drawn, replies dropped.

#include <GL/glut.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FloorLink.h"
#include "ProcessState.h"
#include "ScaleOverlay.h"

// The scale overlay reads these, as it does in the viewer.
int SCREEN_W = 0;
int SCREEN_H = 0;
float PIXELS_PER_METRE = 0;

namespace {

using qrk::bench::FloorLink;

// The viewer's window and scale: half the larger side spans 6 m.
constexpr float MAX_RANGE_M = 6.0;
constexpr int INITIAL_WINDOW_SIZE_PX = 600;
constexpr char WINDOW_TITLE[] = "Tarvik floor";
constexpr float READING_POINT_SIZE_PX = 3;
constexpr double METRES_PER_MM = 0.001;
constexpr unsigned char KEY_ESCAPE = 27;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_LINK_FAILED = 1;
// As long as the viewer waits for a scan before it draws a frame without one.
constexpr std::chrono::milliseconds NO_SCAN_TIMEOUT{200};

std::unique_ptr<FloorLink> sensorLink;

struct Counts {
    long frames = 0;
    long framesWithScan = 0;
    long points = 0;
};
Counts counts;

[[noreturn]] void fail(int status, const std::string& message) {
    std::fprintf(stderr, "frame_floor: %s\n", message.c_str());
    std::exit(status);
}

// The viewer's reshape, kept alike: the floor must draw at the same scale
// and projection, and the viewer keeps its own beside its main().
void reshape(int w, int h) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, w, h);
    gluOrtho2D(0, w, 0, h);
    const int largerSizePx = w > h ? w : h;
    PIXELS_PER_METRE = static_cast<float>(largerSizePx * 0.5 / MAX_RANGE_M);
    SCREEN_W = w;
    SCREEN_H = h;
}

// The viewer's loop over a scan's readings, the same arithmetic in the same
// types, with the geometry at hand where the viewer asks its sensor object.
void drawReadings(const std::vector<long>& rangesMm) {
    const qrk::Geometry& geometry = sensorLink->geometry();
    const int readingCount = static_cast<int>(rangesMm.size());
    for (int i = 0; i < readingCount; ++i) {
        const float angleRad = static_cast<float>(geometry.angleRad(i));
        const long rangeMm = rangesMm[i];
        if (rangeMm < geometry.minDistanceMm || rangeMm > geometry.maxDistanceMm) {
            continue;
        }
        const float rangeM = static_cast<float>(rangeMm * METRES_PER_MM);
        const float x = static_cast<float>(
            PIXELS_PER_METRE * (rangeM * std::cos(static_cast<double>(angleRad))) + SCREEN_W / 2);
        const float y = static_cast<float>(
            PIXELS_PER_METRE * (rangeM * std::sin(static_cast<double>(angleRad))) + SCREEN_H / 2);
        glColor3f(0, 1, 0);
        glPointSize(READING_POINT_SIZE_PX);
        glBegin(GL_POINTS);
        glVertex2f(x, y);
        glEnd();
        ++counts.points;
    }
}

void draw() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawScaleOverlay();
    switch (sensorLink->awaitScan(NO_SCAN_TIMEOUT)) {
        case FloorLink::Wait::Scan:
            drawReadings(sensorLink->decoder().newestRangesMm());
            ++counts.framesWithScan;
            break;
        case FloorLink::Wait::TimedOut:
            if (!sensorLink->decoder().otherStatus().empty()) {
                fail(EXIT_LINK_FAILED, "the sensor answered the stream with status " +
                                           sensorLink->decoder().otherStatus());
            }
            break;  // a frame without a scan, as the viewer draws one
        case FloorLink::Wait::HungUp:
            fail(EXIT_LINK_FAILED, "the sensor's line hung up (" + sensorLink->hangUp() + ")");
    }
    ++counts.frames;
    glutSwapBuffers();
}

void keyboard(unsigned char key, int, int) {
    if (key == KEY_ESCAPE) {
        std::printf("frame_floor: %ld frames, %ld with a scan, %ld points, %zu replies dropped\n",
                    counts.frames, counts.framesWithScan, counts.points,
                    sensorLink->decoder().dropped());
        std::fflush(stdout);
        std::exit(0);
    }
}

std::string devicePath(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--device") {
        fail(EXIT_USAGE, "usage: frame_floor [GLUT OPTIONS] --device PATH");
    }
    return argv[2];
}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    const std::string device = devicePath(argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(INITIAL_WINDOW_SIZE_PX, INITIAL_WINDOW_SIZE_PX);
    glutCreateWindow(WINDOW_TITLE);
    glutDisplayFunc(draw);
    glutIdleFunc(draw);
    glutReshapeFunc(reshape);
    glutKeyboardFunc(keyboard);
    std::string error;
    sensorLink = FloorLink::start(device, error);
    if (!sensorLink) {
        fail(EXIT_LINK_FAILED, device + ": " + error);
    }
    glutMainLoop();
    return 0;
}
