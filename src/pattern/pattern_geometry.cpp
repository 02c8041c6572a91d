// SPDX-License-Identifier: MIT
#include "pattern_geometry.h"

#include <cmath>

namespace tesmo {

namespace {

constexpr int kGreySteps = 16;
constexpr int kDrawnGreySteps = 15; // the sixteenth, white, step is the white box beneath
constexpr int kGreyLevelStep = 17;
constexpr int kColourBars = 7;

Int16 Sign(double value)
{
    return Int16(value > 0.0 ? 1 : (value < 0.0 ? -1 : 0));
}

DrawCommand Line(Int16 x1, Int16 y1, Int16 x2, Int16 y2, Color color)
{
    return {CommandKind::DrawLine, x1, y1, x2, y2, color};
}

DrawCommand Box(Int16 x1, Int16 y1, Int16 x2, Int16 y2, Color color)
{
    return {CommandKind::FillBox, x1, y1, x2, y2, color};
}

void AddStripes(const PatternLayout& l, std::vector<DrawCommand>& out)
{
    const Int16 bound = l.Width - 2;
    for (Int16 x = 0; x <= bound; x = x + 2)
        out.push_back(Line(x, l.UpperEdge, x, l.LowerEdge, kBlack));
}

void AddGreyScale(const PatternLayout& l, std::vector<DrawCommand>& out)
{
    out.push_back(Box(0, 0, l.Width, l.UpperEdge, kWhite));
    for (Int16 i = 0; i < kDrawnGreySteps; i = i + 1) {
        const Int16 level = i * kGreyLevelStep;
        out.push_back(Box(i * l.StepWidth, 0, (i + 1) * l.StepWidth - 1, l.UpperEdge,
                          MakeColor(level.value(), level.value(), level.value())));
    }
}

// The bar colours follow from the bar's index: red from the parity of o,
// green from which side of 3.5 the index lies, blue from the index's parity.
Color BarColor(Int16 i)
{
    const Int16 o = RoundToInt16((std::fabs(i.toDouble() - 3.5) * 3.0 + 1.0) / 7.0 + 3.0);
    const double p = std::pow(-1.0, o.toDouble());
    const Int16 red = RoundToInt16((p + 1.0) / 2.0 * 255.0);
    const Int16 s = Sign(1.0 - (i.toDouble() - 3.5));
    const Int16 green = RoundToInt16((s + 1).toDouble() / 2.0 * 255.0);
    const Int16 blue = (i % 2) * 255;
    return MakeColor(red.value(), green.value(), blue.value());
}

void AddColourBars(const PatternLayout& l, std::vector<DrawCommand>& out)
{
    for (Int16 i = 1; i <= kColourBars; i = i + 1) {
        const Int16 left = (i - 1) * l.BarWidth;
        // The last bar always runs to the right edge, whatever 7 bar widths come to.
        const Int16 right = i == kColourBars ? l.Width : i * l.BarWidth - 1;
        out.push_back(Box(left, l.LowerEdge, right, l.Height, BarColor(i)));
    }
}

} // namespace

PatternLayout ComputeLayout(float clientWidth, float clientHeight)
{
    PatternLayout l;
    l.Width = RoundToInt16(clientWidth);
    l.Height = RoundToInt16(clientHeight);
    l.UpperEdge = RoundToInt16(l.Height.toDouble() / 4.0);
    // Divided, then multiplied, then rounded: not three times UpperEdge.
    l.LowerEdge = RoundToInt16(l.Height.toDouble() / 4.0 * 3.0);
    l.StepWidth = RoundToInt16(l.Width.toDouble() / kGreySteps);
    l.BarWidth = RoundToInt16(l.Width.toDouble() / kColourBars);
    return l;
}

std::vector<DrawCommand> GenerateCommands(const PatternLayout& layout)
{
    std::vector<DrawCommand> commands;
    const int stripes = layout.Width.value() > 0 ? layout.Width.value() / 2 : 0;
    commands.reserve(static_cast<std::size_t>(stripes) + 1 + kDrawnGreySteps + kColourBars);
    // Stripes first: the grey steps and the bars then cover their end rows.
    AddStripes(layout, commands);
    AddGreyScale(layout, commands);
    AddColourBars(layout, commands);
    return commands;
}

} // namespace tesmo
