// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

namespace tesmo {

// Picks Qt's platform before the application starts: native Wayland where a
// compositor is announced (WAYLAND_DISPLAY), since through XWayland the
// compositor scales the picture at every output scale but 1; X11 otherwise,
// and X11 also when the compositor cannot be reached. A platform the user
// set (QT_QPA_PLATFORM) is left alone.
void ChooseWindowSystem();

// The one line that says why no window system could be opened, naming the
// Wayland compositor and the X server that were tried.
QByteArray NoWindowSystemMessage();

} // namespace tesmo
