// SPDX-License-Identifier: MIT
#include "dialog_scale.h"

#include <algorithm>
#include <cmath>

namespace tesmo {

double DialogScale(double logicalDpi, QSize available, QSize dialog)
{
    double scale = std::max(1.0, logicalDpi / kDesignDpi);
    // An empty size skips the cap, which also avoids dividing by zero.
    if (!available.isEmpty() && !dialog.isEmpty())
        scale =
            std::min({scale, double(available.width()) / dialog.width(), double(available.height()) / dialog.height()});
    return scale;
}

QRect Scaled(const QRect& place, double scale)
{
    const auto at = [scale](int coordinate) { return int(std::lround(coordinate * scale)); };
    // At scale 1.5, x 91 and width 91 give edges 137 and 273, hence width 136; rounding the width
    // alone would give 137.
    const QPoint topLeft(at(place.x()), at(place.y()));
    return {topLeft, QSize(at(place.x() + place.width()) - topLeft.x(), at(place.y() + place.height()) - topLeft.y())};
}

} // namespace tesmo
