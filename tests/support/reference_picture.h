// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QString>

// What the finished test pattern must look like, written from the rules of
// the picture alone (bands, stripe columns, step and bar edges) and kept
// apart from the program's command generator, so that the two check each
// other.
namespace reference {

struct Edges {
    int upperEdge = 0;
    int lowerEdge = 0;
    int stepWidth = 0;
    int barWidth = 0;
};

Edges EdgesFor(int width, int height);

QRgb ExpectedPixel(int x, int y, int width, int height, QRgb background);

QImage ExpectedPicture(int width, int height, QRgb background);

// A picture with transparency as it shows on the dialog's white background.
QImage OnWhite(const QImage& picture);

// WCAG 2's contrast ratio of two colours, 1 to 21; text reads from 4.5 on.
double Contrast(QRgb one, QRgb other);

// Empty when both images have the same size and pixels; otherwise says how
// many pixels differ and where the first one is.
QString Compare(const QImage& actual, const QImage& expected);

} // namespace reference
