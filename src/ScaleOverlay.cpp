// SPDX-License-Identifier: Apache-2.0
#include "ScaleOverlay.h"

#include <GL/glut.h>

#include <cstdio>

#include "ProcessState.h"

void* font = GLUT_BITMAP_9_BY_15;

namespace {

// The right-hand label ends near the right edge, under the horizontal axis.
constexpr int RIGHT_LABEL_INSET_PX = 50;
constexpr int RIGHT_LABEL_BELOW_AXIS_PX = 15;
// The top label sits beside the vertical axis, below the top edge.
constexpr int TOP_LABEL_RIGHT_OF_AXIS_PX = 10;
constexpr int TOP_LABEL_BELOW_EDGE_PX = 15;
// Room for "%.2fm" of any float, with its sign and the terminator.
constexpr std::size_t LABEL_CHARS = 64;

void drawLine(int fromX, int fromY, int toX, int toY) {
    glBegin(GL_LINES);
    glVertex2f(fromX, fromY);
    glVertex2f(toX, toY);
    glEnd();
}

void drawDistanceLabel(float distanceM, int x, int y) {
    char text[LABEL_CHARS];
    std::snprintf(text, sizeof text, "%.2fm", distanceM);
    renderBitmapString(x, y, 0, font, text);
}

}  // namespace

void renderBitmapString(float x, float y, float z, void* bitmapFont, char const* text) {
    glRasterPos3f(x, y, z);
    for (char const* c = text; *c != '\0'; ++c) {
        glutBitmapCharacter(bitmapFont, static_cast<unsigned char>(*c));
    }
}

void drawScaleOverlay() {
    const int halfW = SCREEN_W / 2;
    const int halfH = SCREEN_H / 2;

    glColor3f(1, 1, 0);
    drawLine(0, halfH, SCREEN_W, halfH);
    drawLine(halfW, 0, halfW, SCREEN_H);

    // Divided in single precision: halfW is truncated while the scale comes
    // from the full size, so an odd 601 px width reads 5.99m, not 6.00m.
    drawDistanceLabel(halfW / PIXELS_PER_METRE, SCREEN_W - RIGHT_LABEL_INSET_PX,
                      halfH - RIGHT_LABEL_BELOW_AXIS_PX);
    drawDistanceLabel(halfH / PIXELS_PER_METRE, halfW + TOP_LABEL_RIGHT_OF_AXIS_PX,
                      SCREEN_H - TOP_LABEL_BELOW_EDGE_PX);
}
