// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>

// The about dialog as the tests and the benchmarks see it from outside: a
// window with a client area inside a one-pixel frame the program draws
// itself. Every place is in pixels of the window, as a click on the window or
// a picture of it sees them, so that no caller adds the frame on its own.
namespace dialog {

constexpr int kFrame = 1;
constexpr QSize kClientSize(547, 179);
constexpr QRect kClient(QPoint(kFrame, kFrame), kClientSize);
constexpr QSize kWindowSize = kClientSize + QSize(2 * kFrame, 2 * kFrame);
// How far from a control a click still counts as on it, for antialiased
// edges and the buttons' frames.
constexpr int kControlMargin = 3;

// A place of the client area, in pixels of the window.
constexpr QPoint InWindow(QPoint inClient)
{
    return inClient + kClient.topLeft();
}
constexpr QRect InWindow(QRect inClient)
{
    return inClient.translated(kClient.topLeft());
}

constexpr QRect kOkButton = InWindow(QRect(91, 123, 91, 26));
constexpr QRect kExitButton = InWindow(QRect(225, 122, 91, 26));
constexpr QRect kIcon = InWindow(QRect(33, 23, 32, 32));
constexpr QRect kLogo = InWindow(QRect(388, 117, 120, 35));
constexpr QRect kTitleLabel = InWindow(QRect(90, 29, 273, 21));
constexpr QRect kMakerLabel = InWindow(QRect(90, 56, 159, 23));
// The background between the two buttons, and a point of the maker's label.
constexpr QPoint kBackground = InWindow(QPoint(203, 135));
constexpr QPoint kOnLabel = InWindow(QPoint(240, 76));

// Places that are neither a control, nor a picture, nor near the frame:
// clicks there go back to the pattern.
inline bool IsBackground(QPoint inWindow)
{
    constexpr std::array kControls{kExitButton, kOkButton, kIcon, kMakerLabel, kTitleLabel, kLogo};
    if (!kClient.adjusted(2, 2, -2, -2).contains(inWindow))
        return false;
    for (const QRect& control : kControls) {
        if (control.adjusted(-kControlMargin, -kControlMargin, kControlMargin, kControlMargin).contains(inWindow))
            return false;
    }
    return true;
}

} // namespace dialog
