// SPDX-License-Identifier: Apache-2.0
#include "Screenshot.h"

#include <cstdio>
#include <fstream>

namespace e2e {

// Keeps the pixels in the order they were handed over, top row first, and turns y around on each
// read. Searches go through at(), so they report the same bottom-left coordinates a caller would
// ask for, while writePpm puts the stored rows out as they are, since PPM also starts with the top
// row.
std::string describe(const Rgb& colour) {
    char text[32];
    std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", colour.red, colour.green, colour.blue);
    return text;
}

Screenshot::Screenshot(int width, int height, std::vector<Rgb> topDownRows)
    : width_(width), height_(height), pixels_(std::move(topDownRows)) {}

Rgb Screenshot::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return BLACK;
    }
    // In a picture 600 high, y = 0 reads stored row 599 and y = 599 reads row 0.
    return pixels_[static_cast<std::size_t>((height_ - 1 - y) * width_ + x)];
}

std::vector<Pixel> Screenshot::pixelsOf(const Rgb& colour) const {
    std::vector<Pixel> found;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            if (at(x, y) == colour) {
                found.push_back({x, y});
            }
        }
    }
    return found;
}

bool Screenshot::writePpm(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width_ << ' ' << height_ << "\n255\n";
    for (const Rgb& pixel : pixels_) {
        out.put(static_cast<char>(pixel.red));
        out.put(static_cast<char>(pixel.green));
        out.put(static_cast<char>(pixel.blue));
    }
    // A failed open or write leaves the stream in a failed state, so both end here as false.
    return static_cast<bool>(out.flush());
}

}  // namespace e2e
