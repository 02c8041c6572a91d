// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>

class QScreen;

namespace tesmo {

// The screen that holds the mouse pointer, where the user is looking; the
// primary screen when the pointer is on none. Throws WindowError when the
// system has no screen at all.
QScreen& ScreenUnderPointer();

// The screen's size in device pixels, exact even where QScreen's logical
// geometry was rounded (QT_SCALE_FACTOR=1.5 on a 1366-px screen reports 911
// logical pixels, which multiply back to 1367).
QSize DevicePixelSize(const QScreen& screen);

} // namespace tesmo
