// SPDX-License-Identifier: MIT
#pragma once

#include "wayland_connection.h"

#include "platform/window_backend.h"

#include <QObject>
#include <QPointer>

#include <memory>

struct gtk_surface1;
struct xdg_toplevel;

namespace tesmo::wayland {

class DirectPresenter;
class SurfaceEndWatch;

void DestroyGtkSurface(gtk_surface1* surface);

// A window of the program as a native Wayland toplevel. The pattern window
// shows its image through a surface of the program's own (DirectPresenter)
// where the compositor allows it, so that it stays 1:1 at every output scale,
// and lets the compositor choose its output; the dialog asks to be centred.
class WaylandWindow : public WindowBackend {
public:
    WaylandWindow(QWidget& window, WindowRole role);
    ~WaylandWindow() override;

    void beforeMap() override;
    void afterMap() override;
    void beforeHide() override;
    void afterHide() override;
    void stateChanged() override;
    [[nodiscard]] bool reportedMapped() const override { return onScreen_; }

    [[nodiscard]] ActivationStep activationStep(bool active, bool grantedBefore) const override;

    [[nodiscard]] DrawingSurface drawingSurface(QScreen& screen) override;
    [[nodiscard]] QImage directImage(QSize pixelSize) override;
    void present() override;

    // The compositor's answer to the frame callback of watchFirstFrame().
    void firstFrameShown();

private:
    void describeToplevel(xdg_toplevel& toplevel);
    void askToBeCentred();
    void watchSurfaceEnd();
    void forgetGtkSurface();
    void followSize();
    void watchFirstFrame();

    QWidget& window_;
    WindowRole role_;
    std::unique_ptr<DirectPresenter> presenter_;
    bool drawn_ = false;
    // The connections to the Qt window's size go with this object.
    QObject watch_;
    bool following_ = false;
    // Whether the compositor has drawn a frame of the window since its show
    // (false from every hide on), and the frame callback that tells it.
    bool onScreen_ = false;
    Owned<wl_callback, DestroyCallback> firstFrame_;
    // Null where the program has no connection of its own (see Open).
    std::shared_ptr<Connection> connection_;
    // The dialog's surface's gtk_surface1, the surface it was asked for, and
    // the platform window that reports that surface's end, while it lives
    // (then the object is kept as long as the surface: a second one for the
    // same surface is a protocol error).
    Owned<gtk_surface1, DestroyGtkSurface> gtkSurface_;
    wl_surface* gtkSurfaceOf_ = nullptr;
    QPointer<QObject> surfaceEndSource_;
    std::unique_ptr<SurfaceEndWatch> surfaceEnd_;
};

} // namespace tesmo::wayland
