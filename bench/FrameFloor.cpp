// The floor the renderer sets for the viewer's frame: a bare GLUT program that
// draws what the viewer draws, the scale overlay (the viewer's own code) and
// one green point per reading in immediate mode, one primitive each, and
// nothing else: no sensor link, no per-reading arithmetic, no snapshot
// checks. It draws one frame per scan period, on the CLOCK_MONOTONIC clock, as
// the viewer draws one frame per scan.
//
//   frame_floor [GLUT OPTIONS] --points SNAPSHOT --period-us MICROSECONDS
//
// SNAPSHOT is a file the viewer wrote (space key): its points, by their x and
// y in millimetres, are the ones drawn in every frame. Escape quits.

#include <GL/glut.h>
#include <time.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessState.h"
#include "ScaleOverlay.h"

// The scale overlay reads these, as it does in the viewer.
int SCREEN_W = 0;
int SCREEN_H = 0;
float PIXELS_PER_METRE = 0;

namespace {

using Nanoseconds = std::chrono::nanoseconds;

// The viewer's window and scale: half the larger side spans 6 m.
constexpr float MAX_RANGE_M = 6.0;
constexpr int INITIAL_WINDOW_SIZE_PX = 600;
constexpr char WINDOW_TITLE[] = "Tarvik floor";
constexpr float READING_POINT_SIZE_PX = 3;
constexpr float METRES_PER_MM = 0.001f;
constexpr unsigned char KEY_ESCAPE = 27;
constexpr int EXIT_USAGE = 2;

struct PointMm {
    float xMm;
    float yMm;
};

std::vector<PointMm> points;
Nanoseconds framePeriod{};
timespec nextFrame{};

void fail(const std::string& message) {
    std::fprintf(stderr, "frame_floor: %s\n", message.c_str());
    std::exit(EXIT_USAGE);
}

// The third and fourth field of every line: a reading's x and y in mm.
std::vector<PointMm> loadSnapshotPoints(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        fail(path + ": cannot open: " + std::strerror(errno));
    }
    std::vector<PointMm> loaded;
    std::string line;
    for (int lineNumber = 1; std::getline(file, line); ++lineNumber) {
        std::istringstream fields(line);
        double angleDeg = 0;
        long rangeMm = 0;
        PointMm point{};
        if (!(fields >> angleDeg >> rangeMm >> point.xMm >> point.yMm)) {
            fail(path + ":" + std::to_string(lineNumber) +
                 ": not a snapshot line (angle range x y), write one with the viewer's space key");
        }
        loaded.push_back(point);
    }
    return loaded;
}

void advance(timespec& time, Nanoseconds by) {
    constexpr long NS_PER_S = 1000000000;
    const long long total = time.tv_nsec + by.count();
    time.tv_sec += static_cast<time_t>(total / NS_PER_S);
    time.tv_nsec = static_cast<long>(total % NS_PER_S);
}

// Sleeps until the next frame is due. A frame that ran late starts the next
// period at once, as a late scan does in the viewer; no frame is drawn twice.
void waitForNextFrame() {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &nextFrame, nullptr) == EINTR) {
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    advance(nextFrame, framePeriod);
    if (now.tv_sec > nextFrame.tv_sec ||
        (now.tv_sec == nextFrame.tv_sec && now.tv_nsec > nextFrame.tv_nsec)) {
        nextFrame = now;
    }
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

void draw() {
    waitForNextFrame();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawScaleOverlay();
    const float centreX = static_cast<float>(SCREEN_W / 2);
    const float centreY = static_cast<float>(SCREEN_H / 2);
    for (const PointMm& point : points) {
        glColor3f(0, 1, 0);
        glPointSize(READING_POINT_SIZE_PX);
        glBegin(GL_POINTS);
        glVertex2f(PIXELS_PER_METRE * point.xMm * METRES_PER_MM + centreX,
                   PIXELS_PER_METRE * point.yMm * METRES_PER_MM + centreY);
        glEnd();
    }
    glutSwapBuffers();
}

void keyboard(unsigned char key, int, int) {
    if (key == KEY_ESCAPE) {
        std::exit(0);
    }
}

void readOptions(int argc, char** argv) {
    std::string pointsPath;
    long periodUs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            fail(name + ": expected a value after it");
        }
        const std::string value = argv[++i];
        if (name == "--points") {
            pointsPath = value;
        } else if (name == "--period-us") {
            const char* end = value.data() + value.size();
            if (std::from_chars(value.data(), end, periodUs).ptr != end) {
                fail("--period-us '" + value + "': expected microseconds, a whole number");
            }
        } else {
            fail(name + ": unknown option (expected --points FILE --period-us N)");
        }
    }
    if (pointsPath.empty() || periodUs <= 0) {
        fail("usage: frame_floor --points SNAPSHOT --period-us MICROSECONDS");
    }
    points = loadSnapshotPoints(pointsPath);
    framePeriod = std::chrono::microseconds(periodUs);
}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    readOptions(argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(INITIAL_WINDOW_SIZE_PX, INITIAL_WINDOW_SIZE_PX);
    glutCreateWindow(WINDOW_TITLE);
    glutDisplayFunc(draw);
    glutIdleFunc(draw);
    glutReshapeFunc(reshape);
    glutKeyboardFunc(keyboard);
    clock_gettime(CLOCK_MONOTONIC, &nextFrame);
    glutMainLoop();
    return 0;
}
