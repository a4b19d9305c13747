// The colours a new reading sheet gives its bands until the user picks others.
#pragma once

#include <array>
#include <cstddef>

#include "sheet/BandSummary.h"
#include "sheet/Colour.h"

// By band index: 0 = over range, 1 … 5 = bands 1 … 5 (band 1 the highest).
inline constexpr std::array<COLORREF, kBandCount> kDefaultBandColours = {
    MakeColour(0, 121, 242),    // over range
    MakeColour(102, 153, 204),  // band 1
    MakeColour(204, 255, 255),  // band 2
    MakeColour(255, 204, 204),  // band 3
    MakeColour(255, 102, 102),  // band 4
    MakeColour(210, 0, 0),      // band 5
};

// Colour of a band index; white for an index outside 0 … 5.
constexpr COLORREF DefaultBandColour(int band) {
    return band >= 0 && band < kBandCount ? kDefaultBandColours[static_cast<std::size_t>(band)]
                                          : kWhite;
}
