// SPDX-License-Identifier: Apache-2.0
#pragma once

// The axes through the sensor's position and the two distance labels drawn
// under every scan.

// Bitmap font of the labels: GLUT_BITMAP_9_BY_15, never changed.
extern void* font;

// Sets the raster position to (x, y, z) in the current projection and draws
// `text` one character after another in `bitmapFont`; GLUT advances the raster
// position after each character. An empty text draws nothing and leaves the
// raster position where it was set. Text takes the colour current when the
// raster position is set.
void renderBitmapString(float x, float y, float z, void* bitmapFont, char const* text);

// Draws, in yellow, the horizontal and vertical axes through the window's
// centre and the labels with the metres from the centre to the right and to
// the top edge. Reads SCREEN_W, SCREEN_H and PIXELS_PER_METRE; expects the
// pixel projection that reshape sets up.
void drawScaleOverlay();
