// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>

class QScreen;
class QWidget;

namespace tesmo {

// The screen that holds the mouse pointer, where the user is looking; the
// primary screen when the pointer is on none. Throws WindowError when the
// system has no screen at all.
QScreen& ScreenUnderPointer();

// The screen's size in device pixels, exact even where QScreen's logical
// geometry was rounded (QT_SCALE_FACTOR=1.5 on a 1366-px screen reports 911
// logical pixels, which multiply back to 1367).
QSize DevicePixelSize(const QScreen& screen);

// Keeps the window out of task bars and pagers. Qt has no switch for this on
// X11 and Qt::Tool makes window managers refuse full screen, so the hint is
// written into _NET_WM_STATE of the not yet mapped window; Qt merges its own
// states into it when it maps the window. Window managers drop the property
// when a window is withdrawn, so this is called before every show. Elsewhere
// it does nothing: Wayland's xdg-shell has no such hint.
void ApplySkipTaskbarHint(QWidget& window);

// A thin frame with no title bar, and no close, resize, minimise or maximise
// functions. Qt's own hints on X11 give either a full title bar or no frame
// at all, so the Motif hints are written on the not yet mapped window, after
// Qt has written its own. Does nothing where there is no X11 connection.
void ApplyBorderOnlyFrame(QWidget& window);

} // namespace tesmo
