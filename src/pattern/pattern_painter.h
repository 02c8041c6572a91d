// SPDX-License-Identifier: MIT
#pragma once

#include "pattern_geometry.h"

#include <QColor>
#include <QImage>

namespace tesmo {

constexpr QRgb ToQRgb(Color c)
{
    return qRgb(RedOf(c), GreenOf(c), BlueOf(c));
}

// A new opaque image of the layout's size in the background colour, with the
// layout's commands played onto it.
QImage DrawPattern(const PatternLayout& layout, QRgb background);

// The same into an existing image of the layout's size, which it overwrites.
void DrawPattern(const PatternLayout& layout, QRgb background, QImage& image);

} // namespace tesmo
