// SPDX-License-Identifier: MIT
#pragma once

#include "pattern_geometry.h"

#include <QColor>
#include <QImage>

#include <vector>

namespace tesmo {

constexpr QRgb ToQRgb(Color c)
{
    return qRgb(RedOf(c), GreenOf(c), BlueOf(c));
}

// Plays the commands, in order, onto the image at one image pixel per
// coordinate unit; whatever lies outside the image is clipped.
void ExecuteCommands(const std::vector<DrawCommand>& commands, QImage& image);

// A new opaque image of the layout's size in the background colour, with the
// layout's commands played onto it.
QImage DrawPattern(const PatternLayout& layout, QRgb background);

// The same into an existing image of the layout's size, which it overwrites.
void DrawPattern(const PatternLayout& layout, QRgb background, QImage& image);

} // namespace tesmo
