// SPDX-License-Identifier: MIT
#pragma once

#include "core/color.h"
#include "core/int16.h"

#include <vector>

namespace tesmo {

// Sizes and edges of the test pattern, worked out once from the size of the
// drawing surface in device pixels.
struct PatternLayout {
    Int16 Width;
    Int16 Height;
    Int16 UpperEdge; // last row of the grey scale, first row of the stripes
    Int16 LowerEdge; // last row of the stripes, first row of the colour bars
    Int16 StepWidth;
    Int16 BarWidth;

    friend bool operator==(const PatternLayout&, const PatternLayout&) = default;
};

enum class CommandKind {
    DrawLine, // one-pixel line between (x1, y1) and (x2, y2)
    FillBox,  // filled box with both corners included, corners in any order
};

struct DrawCommand {
    CommandKind kind = CommandKind::DrawLine;
    Int16 x1;
    Int16 y1;
    Int16 x2;
    Int16 y2;
    Color color = kBlack;

    friend bool operator==(const DrawCommand&, const DrawCommand&) = default;
};

// The surface reports its size as single-precision pixel counts.
PatternLayout ComputeLayout(float clientWidth, float clientHeight);

// The commands in painting order: later ones paint over earlier ones.
std::vector<DrawCommand> GenerateCommands(const PatternLayout& layout);

} // namespace tesmo
