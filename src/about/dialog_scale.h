// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QSize>

namespace tesmo {

// The dialog's places are pixels of a 96-dpi screen (15 twips to the pixel).
inline constexpr double kDesignDpi = 96.0;

// How many of the screen's logical pixels stand for one of those: the
// screen's logical dpi over 96, so that places grow with texts given in
// points where Qt's own scaling is off and the fonts are scaled; never below
// 1; and at most what keeps the whole dialog, `dialog` at scale 1, on the
// screen's `available` area, where an extreme factor would put "OK" and
// "Exit" past its edges.
double DialogScale(double logicalDpi, QSize available, QSize dialog);

// A place at that scale, each edge rounded on its own so that places that
// meet at scale 1 still meet.
QRect Scaled(const QRect& place, double scale);

} // namespace tesmo
