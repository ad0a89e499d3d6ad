// SPDX-License-Identifier: Apache-2.0
// Reference rendering for the label tests: draws the given texts in yellow,
// GLUT's 9 x 15 bitmap font, at the given raster positions of a pixel
// projection, and nothing else. Redraws every REDRAW_PERIOD_MS until killed,
// so a test can wait for a frame it has seen start.
//
//   label_reference WIDTH HEIGHT SCREEN_X SCREEN_Y X,Y,TEXT...

#include <GL/glut.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Text {
    int x;
    int y;
    std::string characters;
};

constexpr unsigned REDRAW_PERIOD_MS = 50;

int windowWidth = 0;
int windowHeight = 0;
std::vector<Text> texts;

void display() {
    glViewport(0, 0, windowWidth, windowHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, windowWidth, 0, windowHeight);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 0);
    for (const Text& text : texts) {
        glRasterPos2i(text.x, text.y);
        for (char c : text.characters) {
            glutBitmapCharacter(GLUT_BITMAP_9_BY_15, static_cast<unsigned char>(c));
        }
    }
    glutSwapBuffers();
}

void reshape(int width, int height) {
    windowWidth = width;
    windowHeight = height;
}

void redrawLater(int) {
    glutPostRedisplay();
    glutTimerFunc(REDRAW_PERIOD_MS, redrawLater, 0);
}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    constexpr int FIRST_TEXT_ARGUMENT = 5;
    if (argc < FIRST_TEXT_ARGUMENT) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT SCREEN_X SCREEN_Y X,Y,TEXT...\n", argv[0]);
        return 2;
    }
    for (int i = FIRST_TEXT_ARGUMENT; i < argc; ++i) {
        Text text{0, 0, ""};
        int consumed = 0;
        if (std::sscanf(argv[i], "%d,%d,%n", &text.x, &text.y, &consumed) != 2) {
            std::fprintf(stderr, "label_reference: bad text '%s'\n", argv[i]);
            return 2;
        }
        text.characters = argv[i] + consumed;
        texts.push_back(text);
    }
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    glutInitWindowSize(std::atoi(argv[1]), std::atoi(argv[2]));
    glutInitWindowPosition(std::atoi(argv[3]), std::atoi(argv[4]));
    glutCreateWindow("LabelReference");
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutTimerFunc(REDRAW_PERIOD_MS, redrawLater, 0);
    glutMainLoop();
    return 0;
}
