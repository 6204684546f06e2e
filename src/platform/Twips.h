#pragma once

#include <QtGlobal>

// Positions and sizes of the windows are designed in twips (1/1440 inch).
// At 96 dots per inch one logical pixel is 15 twips; every figure goes through here.
namespace twips {

inline constexpr double kPerPixel = 15.0;

// Twips to logical pixels, rounded to the nearest pixel.
constexpr int toPixels(double tw)
{
    return qRound(tw / kPerPixel);
}

constexpr double fromPixels(int px)
{
    return px * kPerPixel;
}

// Twips in the pixels of a device with dpi dots per inch (a screen at its own logical
// resolution, a printer), unrounded.
constexpr double atDpi(double tw, double dpi)
{
    return tw * dpi / 1440.0;
}

} // namespace twips
