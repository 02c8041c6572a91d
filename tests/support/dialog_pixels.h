// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>

#include <optional>

class WaylandSession;

// Where no compositor lists the windows (mutter, GNOME Shell, kwin), the
// dialog is where the output is white: the box of the rows that are white
// across the dialog's width is its face, inside its own one-pixel frame,
// once it has that size at the scale (give or take the pixel a fractional
// scale blends) and stays put for two looks. mutter's background is a
// gradient without white, GNOME Shell's a plain blue (MutterSession). The
// dialog's window in logical pixels of the output; empty if it did not come
// within timeoutMs.
std::optional<QRect> DialogByPixels(const WaylandSession& session, double scale, int timeoutMs);
