// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

using Clock = std::chrono::steady_clock;

// Converts steady-clock durations to fractional milliseconds and reduces samples to their median.
inline double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

template <typename T> T Median(std::vector<T> values)
{
    if (values.empty())
        return T{};
    std::sort(values.begin(), values.end());
    // An even count gives the upper middle value, not an average: {1, 2, 3, 4} yields 3.
    return values[values.size() / 2];
}
