// SPDX-License-Identifier: Apache-2.0
#pragma once

// The pixels of one window, addressed as the viewer draws them: x from the
// left edge, y from the bottom edge, one unit per pixel.

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const Rgb& other) const {
        return red == other.red && green == other.green && blue == other.blue;
    }
    bool operator!=(const Rgb& other) const { return !(*this == other); }
};

constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb YELLOW{255, 255, 0};
constexpr Rgb GREEN{0, 255, 0};

std::string describe(const Rgb& colour);

// A point of the window in pixels, bottom-left origin.
struct Pixel {
    int x = 0;
    int y = 0;

    bool operator==(const Pixel& other) const { return x == other.x && y == other.y; }
    bool operator<(const Pixel& other) const { return y != other.y ? y < other.y : x < other.x; }
};

class Screenshot {
  public:
    Screenshot() = default;
    // `topDownRows`: width * height pixels, the top row first, as X stores them.
    Screenshot(int width, int height, std::vector<Rgb> topDownRows);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return pixels_.empty(); }

    // Pixel (x, y), y counted upwards from the bottom row; BLACK outside.
    Rgb at(int x, int y) const;

    // Every pixel of `colour`, bottom row first.
    std::vector<Pixel> pixelsOf(const Rgb& colour) const;

    // Saves a binary PPM, to look at after a failure.
    bool writePpm(const std::string& path) const;

    bool operator==(const Screenshot& other) const {
        return width_ == other.width_ && height_ == other.height_ && pixels_ == other.pixels_;
    }

  private:
    int width_ = 0;
    int height_ = 0;
    std::vector<Rgb> pixels_;
};

}  // namespace e2e
