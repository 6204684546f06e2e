#pragma once

#include <cmath>

// Positions and sizes of the windows are designed in twips (1/1440 inch).
// At 96 dots per inch one logical pixel is 15 twips; every figure goes through here.
namespace twips {

inline constexpr double kPerPixel = 15.0;

// Twips to logical pixels, rounded to the nearest pixel.
constexpr int toPixels(double tw)
{
    const double px = tw / kPerPixel;
    return static_cast<int>(px < 0 ? px - 0.5 : px + 0.5);
}

constexpr double fromPixels(int px)
{
    return px * kPerPixel;
}

} // namespace twips
