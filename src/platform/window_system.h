// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

namespace tesmo {

// Picks Qt's platform before the application starts: native Wayland where a
// compositor is announced (WAYLAND_DISPLAY), since through XWayland the
// compositor scales the picture at every output scale but 1; X11 otherwise,
// and X11 also when the compositor cannot be reached. A platform the user
// set (QT_QPA_PLATFORM) is left alone. Also keeps Qt's Wayland client from
// starting EGL for windows that draw nothing with it.
void ChooseWindowSystem();

// The one line that says why no window system could be opened, naming the
// Wayland compositor and the X server that were tried.
QByteArray NoWindowSystemMessage();

enum class WindowSystem {
    X11,
    Wayland,
    // Qt's offscreen platform, and any other: only what Qt itself does.
    Other,
};

// The window system Qt opened, told once it has started.
WindowSystem CurrentWindowSystem();

// Once Qt has started: throws DisplayLostError where the window system
// offers no screen to show on, not even after a while (a Wayland compositor
// without outputs), which is the end of a program that draws for a screen.
void RequireScreen();

// Once the windows are gone: ends the process with the status where the
// window system's own teardown can hang, and returns elsewhere. Qt 6.4's
// Wayland client can hang in QApplication's destructor (its event thread may
// quit while the main thread has prepared a read on its behalf, which is
// then never cancelled; 9 of 56 Exits under load). Qt 6.11.2 hangs there
// too (6 of 132 runs of the Wayland rows in a loaded soak, every one at
// Exit), so this holds on every Qt version. Nothing is left for that
// teardown to do that the end of the process does not do as well.
void EndWhereTeardownMayHang(int status);

} // namespace tesmo
