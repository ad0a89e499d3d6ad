// SPDX-License-Identifier: Apache-2.0
#pragma once

// Checks of a screenshot of the viewer against what a frame must show. Each
// returns an empty text when the picture is right, else what is wrong, so a
// test can report every fault of one picture at once.

#include <string>
#include <vector>

#include "Screenshot.h"

namespace e2e {

// One label: where its raster position is set and the text it shows. Its box
// is the part of the window its glyphs may cover: 9 x 15 font cells from the
// raster position on, 3 px of descent below it, with a margin of 2 px.
struct Label {
    Pixel rasterPosition;
    std::string text;
};

// A 600 x 600 window: the sensor's place, the labels, and where the readings
// of tests/data/unit-metre.txt land.
inline const Pixel CENTRE_600{300, 300};
inline const std::vector<Label> LABELS_600 = {{{550, 285}, "6.00m"}, {{310, 585}, "6.00m"}};
inline const std::vector<Pixel> UNIT_METRE_POINTS = {{350, 300}, {300, 350}};

// No colour other than the background, the overlay's yellow and the
// readings' green.
std::string checkPalette(const Screenshot& shot);

// The green pixels are exactly the 3 x 3 squares centred on `points`.
std::string checkPoints(const Screenshot& shot, const std::vector<Pixel>& points);

// A full row of yellow through `centre.y` and a full column through
// `centre.x` (either may lie one pixel lower or further left: lines on pixel
// edges), green allowed where readings cover them; and no yellow anywhere
// else but inside the label boxes.
std::string checkAxes(const Screenshot& shot, const Pixel& centre,
                      const std::vector<Label>& labels);

// Within each label's box, the yellow pixels of `shot` are exactly those of
// `reference`, a rendering of the same texts at the same positions.
std::string checkLabels(const Screenshot& shot, const Screenshot& reference,
                        const std::vector<Label>& labels);

}  // namespace e2e
