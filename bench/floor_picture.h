// SPDX-License-Identifier: MIT
#pragma once
// The test pattern drawn with no toolkit, for the benchmarks' floors: the
// same layout and command list as the program's, played by a loop of their
// own into 32-bit pixels 0x00RRGGBB (the X server's TrueColor and Wayland's
// XRGB8888 alike).

#include "pattern/pattern_geometry.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace floor_picture {

constexpr std::uint32_t kBackground = 0x00FFFFFF;

// The X server's 0x00RRGGBB of a colour that keeps red in its lowest byte.
inline std::uint32_t Pixel(tesmo::Color c)
{
    return static_cast<std::uint32_t>(tesmo::RedOf(c)) << 16 | static_cast<std::uint32_t>(tesmo::GreenOf(c)) << 8 |
           static_cast<std::uint32_t>(tesmo::BlueOf(c));
}

struct Span {
    int left = 0;
    int top = 0;
    int right = 0;  // included
    int bottom = 0; // included
    std::uint32_t pixel = 0;
};

// The commands, clipped to the picture; every one of them covers a box of
// whole pixels (a row, a column or a filled box).
inline std::vector<Span> Spans(int width, int height)
{
    const tesmo::PatternLayout layout = tesmo::ComputeLayout(static_cast<float>(width), static_cast<float>(height));
    std::vector<Span> spans;
    for (const tesmo::DrawCommand& c : tesmo::GenerateCommands(layout)) {
        if (c.kind == tesmo::CommandKind::DrawLine && c.x1 != c.x2 && c.y1 != c.y2) {
            std::fprintf(stderr, "floor: a slanted line is not one of the pattern's\n");
            std::exit(1);
        }
        const Span s{std::max(0, int{std::min(c.x1.value(), c.x2.value())}),
                     std::max(0, int{std::min(c.y1.value(), c.y2.value())}),
                     std::min(width - 1, int{std::max(c.x1.value(), c.x2.value())}),
                     std::min(height - 1, int{std::max(c.y1.value(), c.y2.value())}), Pixel(c.color)};
        if (s.left <= s.right && s.top <= s.bottom)
            spans.push_back(s);
    }
    return spans;
}

// Rows that the same commands cover are the same: each run of them is
// painted once in its first row and copied down, so every pixel of the
// picture is written once.
inline void Draw(std::uint32_t* pixels, int width, int height)
{
    const std::vector<Span> spans = Spans(width, height);
    std::set<int> starts{0, height};
    for (const Span& s : spans) {
        starts.insert(s.top);
        starts.insert(s.bottom + 1);
    }
    for (auto it = starts.begin(); std::next(it) != starts.end() && *it < height; ++it) {
        const int top = *it;
        const int end = std::min(*std::next(it), height);
        std::uint32_t* row = pixels + std::size_t(top) * std::size_t(width);
        std::fill(row, row + width, kBackground);
        for (const Span& s : spans) {
            if (s.top <= top && top <= s.bottom)
                std::fill(row + s.left, row + s.right + 1, s.pixel);
        }
        for (int y = top + 1; y < end; ++y)
            std::memcpy(pixels + std::size_t(y) * std::size_t(width), row, std::size_t(width) * sizeof *row);
    }
}

} // namespace floor_picture
