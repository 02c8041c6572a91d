// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QSize>
#include <QTimer>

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

// What the window manager needs to know before a window of the program is
// mapped: out of task bars and pagers, and no caption. Window managers drop
// _NET_WM_STATE when a window is withdrawn, so this is called before every
// show. Qt has no switch for the task-bar hint on X11 (Qt::Tool makes window
// managers refuse full screen), so it is written into _NET_WM_STATE of the
// not yet mapped window, where Qt merges its own states in when it maps it.
// Qt names a window without a title after the application, so the caption
// is written empty over Qt's. Elsewhere this does nothing: Wayland's
// xdg-shell has no task-bar hint, and its title is only known once the
// window is shown (ClearCaptionAfterShow).
void PrepareToMap(QWidget& window);

// On Wayland, Qt gives the window's new toplevel at every show the
// application's name as its title, which window switchers and compositor
// lists show; it is set empty again after the show. Does nothing elsewhere.
void ClearCaptionAfterShow(QWidget& window);

// Asks the window manager again, now that the window is mapped, to keep it
// out of task bars and pagers, for one that drops the state from the
// property as it maps the window (mutter did so for the dialog). A mapped
// window's state changes only through EWMH's client message to the root
// window, not through the property.
void KeepOffTaskbars(QWidget& window);

// Asks the window manager again, now that the window is mapped, to make it
// full screen. Window Maker drops the full-screen state written into the
// window before the map, and keeps its dock above the window then; it takes
// the state from the client message. Does nothing where there is no X11
// connection.
void KeepFullScreen(QWidget& window);

// No decorations at all, and of the window manager's functions only moving:
// no close, resize, minimise or maximise. Several window managers (xfwm4,
// marco) give any decorated window a title bar, so the program draws its own
// thin frame instead. Written over Qt's Motif hints on the not yet mapped
// window; does nothing where there is no X11 connection.
void ApplyMoveOnlyNoDecorations(QWidget& window);

// Raises the window and asks for it to become the active window, and asks
// again a few times while it is not: under load xfwm4 sometimes lets the
// focus fall to a window of its own after the program's request, when the
// window hidden in the same step had the focus, and leaves its panel over a
// full-screen window that is not active. It does so even after granting the
// focus, so on X11 the watch goes on for its whole time, unless another
// program's window becomes the active one.
class Activator : public QObject {
public:
    explicit Activator(QWidget& window);

    void request();

private:
    void retry();

    QWidget& window_;
    QTimer retry_;
    int retriesLeft_ = 0;
    bool granted_ = false;
};

} // namespace tesmo
