// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>

#include <cmath>

namespace tesmo {

// The program icon is drawn on a 32-unit grid and scaled to each size it is
// made in; the monitor's screen is where the miniature test pattern goes.
inline constexpr int kIconGrid = 32;

inline int IconUnits(int units, int size)
{
    return static_cast<int>(std::lround(units * static_cast<double>(size) / kIconGrid));
}

inline QRect IconRect(int x, int y, int width, int height, int size)
{
    const int left = IconUnits(x, size);
    const int top = IconUnits(y, size);
    return QRect(left, top, IconUnits(x + width, size) - left, IconUnits(y + height, size) - top);
}

// 24 x 16 at 32 x 32: wide enough for all seven colour bars and eleven stripes.
inline QRect IconScreenRect(int size)
{
    return IconRect(4, 5, 24, 16, size);
}

} // namespace tesmo
