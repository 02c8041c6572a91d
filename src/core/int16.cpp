// SPDX-License-Identifier: MIT
#include "int16.h"

#include <cmath>

namespace tesmo {

// Splits the value into floor and fraction, picks a neighbour, and checks the range only after
// rounding.
Int16 RoundToInt16(double value)
{
    // NaN would pass the range check below, as it compares false with both limits.
    if (!std::isfinite(value))
        throw OverflowError();
    const double below = std::floor(value);
    const double fraction = value - below;
    double rounded = below + 1.0;
    // For -2.5 the floor -3 is odd, so the tie goes up to -2.
    if (fraction < 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) == 0.0))
        rounded = below;
    if (rounded < Int16::kMin || rounded > Int16::kMax)
        throw OverflowError();
    return Int16(static_cast<int>(rounded));
}

} // namespace tesmo
