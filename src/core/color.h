// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <stdexcept>

namespace tesmo {

// Red in the lowest byte, green in the next, blue in the third; the top byte
// is always 0.
using Color = std::uint32_t;

inline constexpr Color kBlack = 0x00000000;
inline constexpr Color kWhite = 0x00FFFFFF;

constexpr Color MakeColor(int red, int green, int blue)
{
    auto component = [](int value) {
        if (value < 0 || value > 255)
            throw std::out_of_range("Colour component outside 0..255");
        return static_cast<Color>(value);
    };
    return component(red) | (component(green) << 8) | (component(blue) << 16);
}

constexpr int RedOf(Color c)
{
    return static_cast<int>(c & 0xFF);
}
constexpr int GreenOf(Color c)
{
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int BlueOf(Color c)
{
    return static_cast<int>((c >> 16) & 0xFF);
}

} // namespace tesmo
