// SPDX-License-Identifier: MIT
#include "window_manager_workarounds.h"

#include <cmath>
#include <cstdlib>

namespace tesmo::wayland {

namespace {

// Fractional scales come in 120ths.
constexpr int kScaleDenominator = 120;
// The largest output scale looked for, in 120ths.
constexpr int kLargestScale = 8 * kScaleDenominator;

// The scale, in 120ths, that turns the mode into the logical size, cut or
// rounded to whole pixels; zero if none does.
int ScaleInHundredTwentieths(QSize mode, QSize logical)
{
    if (mode.isEmpty() || logical.isEmpty())
        return 0;
    const auto deviation = [](int device, int logicalSide, int scale) {
        return std::abs(double(device) * kScaleDenominator / scale - logicalSide);
    };
    int best = 0;
    double bestDeviation = 2.0;
    for (int scale = kScaleDenominator / 4; scale <= kLargestScale; ++scale) {
        const double across = deviation(mode.width(), logical.width(), scale);
        const double down = deviation(mode.height(), logical.height(), scale);
        if (across < 1.0 && down < 1.0 && across + down < bestDeviation) {
            best = scale;
            bestDeviation = across + down;
        }
    }
    return best;
}

// A logical size in device pixels, rounded half away from zero as the
// compositors do.
QSize Scaled(QSize logical, double scale)
{
    return QSize(static_cast<int>(std::lround(logical.width() * scale)),
                 static_cast<int>(std::lround(logical.height() * scale)));
}

} // namespace

std::optional<QSize> FullScreenDevicePixels(const FullScreenSeen& seen)
{
    if (seen.preferredScale > 0)
        return Scaled(seen.logical, double(seen.preferredScale) / kScaleDenominator);
    if (seen.mode.isEmpty())
        return std::nullopt;
    int scale = ScaleInHundredTwentieths(seen.mode, seen.logical);
    if (scale == 0)
        scale = ScaleInHundredTwentieths(seen.mode, seen.outputLogical.isEmpty() ? seen.logical : seen.outputLogical);
    if (scale == 0)
        return seen.mode;
    return Scaled(seen.logical, double(scale) / kScaleDenominator);
}

} // namespace tesmo::wayland
