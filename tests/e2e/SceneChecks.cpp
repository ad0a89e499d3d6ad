// SPDX-License-Identifier: Apache-2.0
#include "SceneChecks.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace e2e {

namespace {

// Cell of GLUT's 9 x 15 font: 12 rows from the baseline up and 3 below it make the 15.
constexpr int GLYPH_WIDTH_PX = 9;
constexpr int GLYPH_ASCENT_PX = 12;
constexpr int GLYPH_DESCENT_PX = 3;
// Widens the compared box so that ink just outside the text is seen as well. A wider margin must
// still keep clear of the axes, which the reference picture does not draw.
constexpr int BOX_MARGIN_PX = 2;
constexpr int POINT_HALF_SIZE_PX = 1;  // a 3 px point
// Enough listed pixels to see what went wrong without flooding the log.
constexpr std::size_t PIXELS_LISTED = 8;

// Every entry starts with a space, so callers append the result directly to a word. Eleven pixels
// give eight positions and " and 3 more".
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

// The box of a label (see Label), edges inclusive.
struct Box {
    int left = 0;
    int bottom = 0;
    int right = 0;
    int top = 0;
    bool contains(const Pixel& pixel) const {
        return pixel.x >= left && pixel.x <= right && pixel.y >= bottom && pixel.y <= top;
    }
};

// The raster position is the left end of the baseline, so the box reaches below it by the descent.
// "6.00m" at (550, 285) is 45 px wide and gives x 548 to 596 and y 280 to 298.
Box boxOf(const Label& label) {
    const int widthPx = GLYPH_WIDTH_PX * static_cast<int>(label.text.size());
    return {label.rasterPosition.x - BOX_MARGIN_PX,
            label.rasterPosition.y - GLYPH_DESCENT_PX - BOX_MARGIN_PX,
            label.rasterPosition.x + widthPx - 1 + BOX_MARGIN_PX,
            label.rasterPosition.y + GLYPH_ASCENT_PX - 1 + BOX_MARGIN_PX};
}

// Green counts too, because readings that lie on an axis cover part of its yellow.
bool isOverlayOrReading(const Rgb& colour) {
    return colour == YELLOW || colour == GREEN;
}

enum class Line { Row, Column };

// Where the axis meant for row (or column) `at` lies: at `at`, or one pixel
// lower or further left (a line on pixel edges), whichever is wholly overlay
// or reading colour; -1 when neither is.
int findAxis(const Screenshot& shot, Line line, int at) {
    const int length = line == Line::Row ? shot.width() : shot.height();
    // The exact position is tried first and wins when both lines would do.
    for (int candidate : {at, at - 1}) {
        int along = 0;
        while (along < length &&
               isOverlayOrReading(line == Line::Row ? shot.at(along, candidate)
                                                    : shot.at(candidate, along))) {
            ++along;
        }
        // A single black or foreign pixel stops the walk early, so only an unbroken line across
        // the whole window is accepted.
        if (along == length) {
            return candidate;
        }
    }
    return -1;
}

}  // namespace

std::string checkPalette(const Screenshot& shot) {
    // Entries include the position, so the set counts pixels, not distinct colours. The one
    // reported is first in text order, which need not be the first one met.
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
    // A reading at (350, 300) stands for the nine pixels from (349, 299) to (351, 301). Readings
    // that overlap share their pixels in the set.
    std::set<Pixel> expected;
    for (const Pixel& point : points) {
        for (int dy = -POINT_HALF_SIZE_PX; dy <= POINT_HALF_SIZE_PX; ++dy) {
            for (int dx = -POINT_HALF_SIZE_PX; dx <= POINT_HALF_SIZE_PX; ++dx) {
                expected.insert({point.x + dx, point.y + dy});
            }
        }
    }
    std::vector<Pixel> green = shot.pixelsOf(GREEN);
    // set_difference needs both ranges sorted in the same order, which two sets of Pixel provide.
    std::set<Pixel> seen(green.begin(), green.end());
    std::vector<Pixel> missing;
    std::vector<Pixel> extra;
    std::set_difference(expected.begin(), expected.end(), seen.begin(), seen.end(),
                        std::back_inserter(missing));
    // The second direction makes the match exact: green beyond the expected squares is a fault as
    // well. An empty result means that both agree.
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
    // A missing axis gives -1, which equals no pixel's row or column. Yellow of a broken axis is
    // then listed as stray too, unless the other axis or a label covers it.
    const int axisRow = findAxis(shot, Line::Row, centre.y);
    const int axisColumn = findAxis(shot, Line::Column, centre.x);
    std::string faults;
    if (axisRow < 0) {
        faults += "no full yellow row at y = " + std::to_string(centre.y) + ". ";
    }
    if (axisColumn < 0) {
        faults += "no full yellow column at x = " + std::to_string(centre.x) + ". ";
    }
    std::vector<Pixel> stray;
    for (const Pixel& pixel : shot.pixelsOf(YELLOW)) {
        // Yellow anywhere in a label's box passes here; whether it forms the right text is left to
        // checkLabels.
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
        // Counts the reference's yellow in the box. Without it, a blank reference and a picture
        // with no label would agree and pass.
        int referenceInk = 0;
        for (int y = box.bottom; y <= box.top; ++y) {
            for (int x = box.left; x <= box.right; ++x) {
                const bool inReference = reference.at(x, y) == YELLOW;
                referenceInk += inReference ? 1 : 0;
                // Only yellow against not yellow is compared, so black and green count as the
                // same. The loops include the margin, so a label shifted by one pixel differs.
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
