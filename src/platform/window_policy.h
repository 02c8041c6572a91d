// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

class QEvent;
class QScreen;
class QWidget;

namespace tesmo {

class Activator;
class WindowBackend;

// What a window of the program is to the window system.
enum class WindowRole {
    // Borderless over the whole screen, out of task bars, always active
    // while shown.
    FullScreenPattern,
    // Fixed size, no decorations of the window manager's (the window draws
    // its own thin frame), out of task bars, at one place on the screen.
    FixedDialog,
};

// What the pattern is drawn on: its size in device pixels, the ratio the
// finished image is tagged with, and whether the platform shows an image of
// its own 1:1 (directImage()) instead of the window's repaints.
struct DrawingSurface {
    QSize deviceSize;
    qreal devicePixelRatio = 1.0;
    bool direct = false;
};

// How one window of the program meets the window system, whatever it is
// (X11 under any window manager, Wayland, Qt's offscreen platform). The
// window calls it at a few fixed points; every request to the window
// system, and every workaround for a window manager, compositor or Qt
// version, lives behind it.
class WindowPolicy : public QObject {
public:
    WindowPolicy(QWidget& window, WindowRole role);
    ~WindowPolicy() override;
    WindowPolicy(const WindowPolicy&) = delete;
    WindowPolicy& operator=(const WindowPolicy&) = delete;

    // Shows or hides the window through show (the window's own
    // QWidget::setVisible), with what the window system needs before the
    // map, after it, and after a hide. A window hidden before is shown once
    // the window system has let go of it, and a shown one hidden once the
    // window system has finished taking it in, either of which may be a
    // moment later.
    void setVisible(bool visible, const std::function<void(bool)>& show);

    // From the window's changeEvent: an iconified window comes straight
    // back, since nothing else of the program would be on screen and it has
    // no task-bar entry to bring it back from.
    void changed(const QEvent& event);

    // From the window's moveEvent: a window manager that put the window
    // elsewhere than asked is asked once more.
    void moved();

    // The dialog's place on the screen, kept for every later showing.
    void setPlace(QRect place);
    // Whether the shown window is on screen as the window system last
    // reported (on X11, once the server has mapped it: a window manager maps
    // a window a while after the program asked); and what to call each time
    // a shown window is reported on screen.
    [[nodiscard]] bool onScreen() const;
    void setOnScreenHandler(std::function<void()> handler) { onScreen_ = std::move(handler); }

    // The full-screen window on this screen, as it is drawn.
    [[nodiscard]] DrawingSurface drawingSurface(QScreen& screen);

    // Where drawingSurface() says direct: an image of the given size whose
    // pixels are what the window system shows, stretched over the window's
    // logical size. It keeps its memory alive itself. Drawn into, it is
    // shown by present().
    [[nodiscard]] QImage directImage(QSize pixelSize);
    void present();

private:
    void hideNow();
    void showNow();
    void restore();
    void checkFocus();
    void showAnew();
    void reportOnScreen();

    QWidget& window_;
    WindowRole role_;
    std::unique_ptr<WindowBackend> backend_;
    std::unique_ptr<Activator> activator_;
    QRect place_;
    // The window's own show and hide (QWidget::setVisible), as the window
    // last handed it over; a showing anew uses it too.
    std::function<void(bool)> show_;
    // Whether this showing has already asked the window manager once more.
    bool placedAgain_ = false;
    // A while after the shown window lost the focus: whether the window
    // manager left it so; and whether this showing was shown anew for that
    // already (a showing anew is not a new showing).
    QTimer focusCheck_;
    bool shownAnewForFocus_ = false;
    // A show waiting for the window manager to let go of the window hidden
    // before.
    bool showPending_ = false;
    // A hide waiting for the window manager to finish taking the window in.
    bool hidePending_ = false;
    std::function<void()> onScreen_;
};

} // namespace tesmo
