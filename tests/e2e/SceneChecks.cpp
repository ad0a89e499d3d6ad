#include "SceneChecks.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace e2e {

namespace {

constexpr int GLYPH_WIDTH_PX = 9;
constexpr int GLYPH_ASCENT_PX = 12;
constexpr int GLYPH_DESCENT_PX = 3;
constexpr int BOX_MARGIN_PX = 2;
constexpr int POINT_HALF_SIZE_PX = 1;  // a 3 px point
// Enough listed pixels to see what went wrong without flooding the log.
constexpr std::size_t PIXELS_LISTED = 8;

std::string listed(const std::vector<Pixel>& pixels) {
    std::ostringstream text;
    for (std::size_t i = 0; i < pixels.size() && i < PIXELS_LISTED; ++i) {
        text << " (" << pixels[i].x << "," << pixels[i].y << ")";
    }
    if (pixels.size() > PIXELS_LISTED) {
        text << " and " << pixels.size() - PIXELS_LISTED << " more";
    }
    return text.str();
}

bool isOverlayOrReading(const Rgb& colour) {
    return colour == YELLOW || colour == GREEN;
}

// The first of `candidates` whose whole line (row or column) is overlay or
// reading colour; -1 when none is.
template <typename LineIsAxis>
int findAxis(std::vector<int> candidates, LineIsAxis lineIsAxis) {
    for (int candidate : candidates) {
        if (lineIsAxis(candidate)) {
            return candidate;
        }
    }
    return -1;
}

}  // namespace

Box boxOf(const Label& label) {
    const int widthPx = GLYPH_WIDTH_PX * static_cast<int>(label.text.size());
    return {label.rasterPosition.x - BOX_MARGIN_PX,
            label.rasterPosition.y - GLYPH_DESCENT_PX - BOX_MARGIN_PX,
            label.rasterPosition.x + widthPx - 1 + BOX_MARGIN_PX,
            label.rasterPosition.y + GLYPH_ASCENT_PX - 1 + BOX_MARGIN_PX};
}

std::string checkPalette(const Screenshot& shot) {
    std::set<std::string> strangers;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            Rgb colour = shot.at(x, y);
            if (colour != BLACK && !isOverlayOrReading(colour)) {
                strangers.insert(describe(colour) + " at (" + std::to_string(x) + "," +
                                 std::to_string(y) + ")");
            }
        }
    }
    if (strangers.empty()) {
        return "";
    }
    return "unexpected colours: " + *strangers.begin() + " and " +
           std::to_string(strangers.size() - 1) + " more";
}

std::string checkPoints(const Screenshot& shot, const std::vector<Pixel>& points) {
    std::set<Pixel> expected;
    for (const Pixel& point : points) {
        for (int dy = -POINT_HALF_SIZE_PX; dy <= POINT_HALF_SIZE_PX; ++dy) {
            for (int dx = -POINT_HALF_SIZE_PX; dx <= POINT_HALF_SIZE_PX; ++dx) {
                expected.insert({point.x + dx, point.y + dy});
            }
        }
    }
    std::vector<Pixel> green = shot.pixelsOf(GREEN);
    std::set<Pixel> seen(green.begin(), green.end());
    std::vector<Pixel> missing;
    std::vector<Pixel> extra;
    std::set_difference(expected.begin(), expected.end(), seen.begin(), seen.end(),
                        std::back_inserter(missing));
    std::set_difference(seen.begin(), seen.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    std::string faults;
    if (!missing.empty()) {
        faults += "green missing at" + listed(missing) + ". ";
    }
    if (!extra.empty()) {
        faults += "green where no reading belongs at" + listed(extra) + ".";
    }
    return faults;
}

std::string checkAxes(const Screenshot& shot, const Pixel& centre,
                      const std::vector<Label>& labels) {
    auto rowIsAxis = [&](int y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (!isOverlayOrReading(shot.at(x, y))) {
                return false;
            }
        }
        return true;
    };
    auto columnIsAxis = [&](int x) {
        for (int y = 0; y < shot.height(); ++y) {
            if (!isOverlayOrReading(shot.at(x, y))) {
                return false;
            }
        }
        return true;
    };
    const int axisRow = findAxis({centre.y, centre.y - 1}, rowIsAxis);
    const int axisColumn = findAxis({centre.x, centre.x - 1}, columnIsAxis);
    std::string faults;
    if (axisRow < 0) {
        faults += "no full yellow row at y = " + std::to_string(centre.y) + ". ";
    }
    if (axisColumn < 0) {
        faults += "no full yellow column at x = " + std::to_string(centre.x) + ". ";
    }
    std::vector<Pixel> stray;
    for (const Pixel& pixel : shot.pixelsOf(YELLOW)) {
        bool inLabel = std::any_of(labels.begin(), labels.end(), [&](const Label& label) {
            return boxOf(label).contains(pixel);
        });
        if (pixel.y != axisRow && pixel.x != axisColumn && !inLabel) {
            stray.push_back(pixel);
        }
    }
    if (!stray.empty()) {
        faults += "yellow off the axes and labels at" + listed(stray) + ".";
    }
    return faults;
}

std::string checkLabels(const Screenshot& shot, const Screenshot& reference,
                        const std::vector<Label>& labels) {
    std::string faults;
    for (const Label& label : labels) {
        const Box box = boxOf(label);
        std::vector<Pixel> differing;
        int referenceInk = 0;
        for (int y = box.bottom; y <= box.top; ++y) {
            for (int x = box.left; x <= box.right; ++x) {
                const bool inReference = reference.at(x, y) == YELLOW;
                referenceInk += inReference ? 1 : 0;
                if (inReference != (shot.at(x, y) == YELLOW)) {
                    differing.push_back({x, y});
                }
            }
        }
        if (referenceInk == 0) {
            faults += "the reference shows nothing for '" + label.text + "'. ";
        }
        if (!differing.empty()) {
            faults += "label '" + label.text + "' at (" + std::to_string(label.rasterPosition.x) +
                      "," + std::to_string(label.rasterPosition.y) +
                      ") differs from the reference at" + listed(differing) + ". ";
        }
    }
    return faults;
}

}  // namespace e2e
