// SPDX-License-Identifier: MIT
#include "reference_picture.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>

namespace reference {

namespace {

// Round to nearest, ties to even: the C library's default rounding mode.
int RoundEven(double value)
{
    // The caller's rounding mode is saved and put back, so the result does not depend on it and it
    // is not changed: 2.5 gives 2 and 3.5 gives 4.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    // lrint follows the current rounding mode; lround would take halves away from zero and turn
    // 2.5 into 3.
    const long rounded = std::lrint(value);
    std::fesetround(previous);
    return static_cast<int>(rounded);
}

// From left to right; ExpectedPixel uses the bar's number as the index.
constexpr std::array<QRgb, 7> kBars = {
    qRgb(255, 255, 255), qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(0, 255, 0),
    qRgb(255, 0, 255),   qRgb(255, 0, 0),   qRgb(0, 0, 255),
};

} // namespace

Edges EdgesFor(int width, int height)
{
    // For 1920x1080 this gives 270, 810, 120 and 274 (from 274.29). Up to a width of 8 the step
    // width is 0, as 8 / 16 is a tie that goes to the even 0.
    return {RoundEven(height / 4.0), RoundEven(height * 0.75), RoundEven(width / 16.0), RoundEven(width / 7.0)};
}

// Whether column x lies in the box from column a to column b, both included,
// whichever of the two is the larger (an empty step of width 0 runs from
// column 0 to -1 and so still covers column 0).
bool Covers(int a, int b, int x)
{
    return x >= std::min(a, b) && x <= std::max(a, b);
}

// The row picks one of three bands: grey steps down to and including upperEdge, colour bars from
// lowerEdge on, stripes between them.
QRgb ExpectedPixel(int x, int y, int width, int height, QRgb background)
{
    const Edges e = EdgesFor(width, height);
    if (y <= e.upperEdge) {
        // Later steps paint over earlier ones; the sixteenth step is the white beneath.
        QRgb colour = qRgb(255, 255, 255);
        // At a step width of 120, step 0 is black on columns 0 to 119 and step 14 is grey 238 on
        // 1680 to 1799; from 1800 on the white stays.
        for (int step = 0; step < 15; ++step) {
            if (Covers(step * e.stepWidth, (step + 1) * e.stepWidth - 1, x))
                colour = qRgb(17 * step, 17 * step, 17 * step);
        }
        return colour;
    }
    if (y >= e.lowerEdge) {
        QRgb colour = background;
        for (int bar = 0; bar < 7; ++bar) {
            // The last bar takes up what rounding left over: at width 1920 it starts at 1644, and
            // a bar of 274 would end at 1917, leaving two columns bare.
            const int right = bar == 6 ? width : (bar + 1) * e.barWidth - 1;
            if (Covers(bar * e.barWidth, right, x))
                colour = kBars[static_cast<std::size_t>(bar)];
        }
        return colour;
    }
    // The right-most column never carries a stripe.
    const bool stripe = x % 2 == 0 && x <= width - 2;
    // At width 9, columns 0, 2, 4 and 6 are black, while column 8 is even but the last, and keeps
    // the background.
    return stripe ? qRgb(0, 0, 0) : background;
}

QImage ExpectedPicture(int width, int height, QRgb background)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // RGB32 stores one 32-bit word per pixel, so a scan line can be written as an array of
        // QRgb.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = ExpectedPixel(x, y, width, height, background);
    }
    return image;
}

QImage OnWhite(const QImage& picture)
{
    QImage out(picture.size(), QImage::Format_RGB32);
    out.fill(qRgb(255, 255, 255));
    QPainter painter(&out);
    painter.drawImage(0, 0, picture);
    return out;
}

double Contrast(QRgb one, QRgb other)
{
    const auto luminance = [](QRgb rgb) {
        const auto linear = [](int channel) {
            const double value = channel / 255.0;
            // Undoes the sRGB transfer curve, since luminance is a weighted sum of linear light.
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
    };
    // Sorting the two makes the order of the arguments irrelevant. Black and white give 1.05 /
    // 0.05 = 21, equal colours 1.
    const auto [darker, lighter] = std::minmax({luminance(one), luminance(other)});
    return (lighter + 0.05) / (darker + 0.05);
}

QString Compare(const QImage& actual, const QImage& expected)
{
    // Also catches a failed grab: a null image is 0x0 and so differs from any real picture.
    if (actual.size() != expected.size()) {
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    }
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage b = expected.convertToFormat(QImage::Format_RGB32);
    long long differing = 0;
    QString first;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The top byte of RGB32 carries no colour, so it is masked out.
            if ((la[x] & 0xFFFFFF) == (lb[x] & 0xFFFFFF))
                continue;
            if (differing++ == 0) {
                first = QStringLiteral("first at (%1,%2): #%3, expected #%4")
                            .arg(x)
                            .arg(y)
                            .arg(la[x] & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                            .arg(lb[x] & 0xFFFFFF, 6, 16, QLatin1Char('0'));
            }
        }
    }
    return differing == 0 ? QString() : QStringLiteral("%1 pixels differ, %2").arg(differing).arg(first);
}

} // namespace reference
