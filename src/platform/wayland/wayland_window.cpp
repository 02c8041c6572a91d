// SPDX-License-Identifier: MIT
#include "wayland_window.h"

#include "frame_callback_race.h"
#include "wayland_presentation.h"
#include "window_manager_workarounds.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>

#include "gtk-shell-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace tesmo::wayland {

namespace {

// Qt 6.8.2 and 6.11.2 commit the window's surface right after they
// acknowledge a configure, painted or not: without the repaint of
// stateChanged() no compositor timeout ran out there, and the repaint only
// cost a second buffer (up to 8 MiB at 1920 x 1080). Qt 6.4.2 needs it; the
// releases between were not measured.
constexpr bool kQtCommitsAfterStateConfigure = QT_VERSION >= QT_VERSION_CHECK(6, 8, 0);

// The xdg_toplevel Qt made for the window at its latest show; null while it
// is hidden.
xdg_toplevel* ToplevelOf(QWidget& window)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native || !window.windowHandle())
        return nullptr;
    return static_cast<xdg_toplevel*>(native->nativeResourceForWindow("xdg_toplevel", window.windowHandle()));
}

const wl_callback_listener kFirstFrameListener = {
    [](void* data, wl_callback*, uint32_t) { static_cast<WaylandWindow*>(data)->firstFrameShown(); },
};

} // namespace

// Calls its function when Qt's signal, connected by name, reaches it.
class SurfaceEndWatch : public QObject {
    Q_OBJECT
public:
    explicit SurfaceEndWatch(std::function<void()> ended) : ended_(std::move(ended)) {}

public slots:
    void ended() { ended_(); }

private:
    std::function<void()> ended_;
};

void DestroyGtkSurface(gtk_surface1* surface)
{
    gtk_surface1_destroy(surface);
}

WaylandWindow::WaylandWindow(QWidget& window, WindowRole role)
    : window_(window), role_(role), connection_(Connection::Open())
{
    if (role == WindowRole::FullScreenPattern && connection_)
        presenter_ = std::make_unique<DirectPresenter>(connection_);
}

WaylandWindow::~WaylandWindow()
{
    // The window is destroyed with its frame callback, as it is hidden.
    if (QWindow* handle = window_.windowHandle())
        AwaitFrameCallback(*handle);
}

void WaylandWindow::beforeMap()
{
    QWindow* shown = nullptr;
    // The window this one replaces is hidden right after it is shown; its
    // last frame is answered only while it is still on top, not once this
    // one covers it.
    for (QWindow* other : QGuiApplication::topLevelWindows()) {
        if (other != window_.windowHandle() && other->isVisible()) {
            AwaitFrameCallback(*other);
            shown = other;
        }
    }
    // Set before the map, so that Qt's new toplevel has its parent from the
    // first commit on.
    if (role_ == WindowRole::FixedDialog &&
        CentreFixedDialog(connection_ && connection_->gtkShell(), false) == DialogCentring::ChildOfShownWindow) {
        window_.createWinId();
        window_.windowHandle()->setTransientParent(shown);
    }
}

void WaylandWindow::beforeHide()
{
    onScreen_ = false;
    firstFrame_.reset();
    if (QWindow* handle = window_.windowHandle())
        AwaitFrameCallback(*handle);
}

void WaylandWindow::afterMap()
{
    followSize();
    // Qt gives the window a new surface at every show.
    if (presenter_ && drawn_)
        presenter_->showOn(*window_.windowHandle());
    if (xdg_toplevel* toplevel = ToplevelOf(window_))
        describeToplevel(*toplevel);
    watchFirstFrame();
    // The show is done once the compositor has taken it: one that stopped
    // answering meanwhile ends the program here, within the bound, instead
    // of leaving it waiting without a window.
    if (connection_)
        connection_->roundtrip();
}

// A shown window is on screen once the compositor has drawn a frame of it:
// Qt maps a window as a surface with nothing in it, and commits its first
// buffer only once it has painted, tens of milliseconds after the show. The
// frame is asked of the surface the user sees, the presenter's where it
// covers Qt's.
void WaylandWindow::watchFirstFrame()
{
    wl_surface* own = presenter_ ? presenter_->surface() : nullptr;
    wl_surface* surface = own ? own : SurfaceOf(*window_.windowHandle());
    if (!surface) {
        onScreen_ = true;
        return;
    }
    firstFrame_.reset(wl_surface_frame(surface));
    // Answered on Qt's queue, which the main thread dispatches, whichever
    // queue the surface is on.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(firstFrame_.get()), nullptr);
    wl_callback_add_listener(firstFrame_.get(), &kFirstFrameListener, this);
    // Synchronised with Qt's surface, the presenter's waits for Qt's frame;
    // Qt's own commits its first buffer itself.
    if (own)
        wl_surface_commit(own);
}

void WaylandWindow::firstFrameShown()
{
    firstFrame_.reset();
    onScreen_ = true;
    mapped();
}

void WaylandWindow::describeToplevel(xdg_toplevel& toplevel)
{
    // Qt gives the window's new toplevel at every show the application's
    // name as its title, which window switchers and compositor lists show;
    // it is set empty again, as the X11 caption is.
    xdg_toplevel_set_title(&toplevel, "");
    if (role_ == WindowRole::FullScreenPattern) {
        // Qt names the output of the window's screen, the first one, since
        // the program cannot know the pointer on Wayland; the compositor
        // knows where the user is (its focused output), so it chooses.
        xdg_toplevel_set_fullscreen(&toplevel, nullptr);
    } else {
        askToBeCentred();
    }
}

// Hinted modal through gtk_shell1 where the compositor offers it, the way
// CentreFixedDialog tells; the gtk_surface1 lives as long as the window's
// surface, and each showing's new toplevel is told again.
void WaylandWindow::askToBeCentred()
{
    wl_surface* surface = window_.windowHandle() ? SurfaceOf(*window_.windowHandle()) : nullptr;
    if (!connection_ || !surface)
        return;
    const DialogCentring centring =
        CentreFixedDialog(connection_->gtkShell() != nullptr, gtkSurface_ && gtkSurfaceOf_ == surface);
    if (centring == DialogCentring::ChildOfShownWindow)
        return;
    watchSurfaceEnd();
    if (centring == DialogCentring::ModalAgain) {
        gtk_surface1_unset_modal(gtkSurface_.get());
    } else {
        gtkSurface_.reset(gtk_shell1_get_gtk_surface(connection_->gtkShell(), surface));
        gtkSurfaceOf_ = surface;
    }
    gtk_surface1_set_modal(gtkSurface_.get());
}

// Qt's Wayland window tells when it destroys its surface; the signal is
// found by name, as Debian 12 ships no private headers of QtWaylandClient.
// Where Qt has no such signal, the object goes at every hide.
void WaylandWindow::watchSurfaceEnd()
{
    QObject* platform = window_.windowHandle() ? dynamic_cast<QObject*>(window_.windowHandle()->handle()) : nullptr;
    if (!platform || platform == surfaceEndSource_ || platform->metaObject()->indexOfSignal("wlSurfaceDestroyed()") < 0)
        return;
    // A watch of an earlier platform window goes, with its connection.
    surfaceEnd_ = std::make_unique<SurfaceEndWatch>([this] { forgetGtkSurface(); });
    if (QObject::connect(platform, SIGNAL(wlSurfaceDestroyed()), surfaceEnd_.get(), SLOT(ended()),
                         Qt::DirectConnection))
        surfaceEndSource_ = platform;
}

void WaylandWindow::forgetGtkSurface()
{
    gtkSurface_.reset();
    gtkSurfaceOf_ = nullptr;
}

void WaylandWindow::afterHide()
{
    if (presenter_)
        presenter_->release();
    if (!surfaceEndSource_)
        forgetGtkSurface();
    // As after a show: the hide is done once the compositor has taken it.
    if (connection_)
        connection_->roundtrip();
}

// A compositor takes a configure as carried out at the first commit of the
// window's surface after Qt has acknowledged it. Qt before 6.8 commits only
// what it paints, and a configure that changes only the window's states
// (full screen, active) at the size it has paints nothing: a compositor that
// waits for that commit put the pattern on screen only when its 200 ms
// timeout for it ran out (Qt 6.4.2). A repaint of one pixel has Qt commit at
// once, with the buffer scale and viewport it set for it (a commit of its
// surface from here could carry a new scale with an old buffer); where the
// compositor still holds Qt's last buffer, Qt paints into a second one.
void WaylandWindow::stateChanged()
{
    if constexpr (!kQtCommitsAfterStateConfigure)
        window_.update(QRect(0, 0, 1, 1));
}

// The compositor configures the full-screen window with its size after the
// show, and the pattern may be drawn before that: the buffer then follows
// the window's size, and the picture stays as drawn.
void WaylandWindow::followSize()
{
    QWindow* window = window_.windowHandle();
    if (!presenter_ || !window || following_)
        return;
    following_ = true;
    const auto follow = [this] {
        if (!presenter_ || !drawn_ || !window_.isVisible())
            return;
        presenter_->follow(*window_.windowHandle());
        // Qt's next frame carries the new size to the screen.
        window_.update();
    };
    QObject::connect(window, &QWindow::widthChanged, &watch_, follow);
    QObject::connect(window, &QWindow::heightChanged, &watch_, follow);
}

// The compositor gives the keyboard focus by its own rules and tells the
// window when it does; Qt's request is carried out once (with an activation
// token where the compositor takes one). Asking again changes nothing: on a
// compositor whose seat has no keyboard the window would be asked every
// 0.1 s for the whole watch.
ActivationStep WaylandWindow::activationStep(bool /*active*/, bool /*grantedBefore*/) const
{
    return ActivationStep::Done;
}

DrawingSurface WaylandWindow::drawingSurface(QScreen& screen)
{
    if (!presenter_)
        return WindowBackend::drawingSurface(screen);
    QWindow& window = *window_.windowHandle();
    // Qt's own ratio is the whole-number buffer scale, not the output's.
    const QSize device = presenter_->connection().devicePixelSize(screen, window);
    return {device, qreal(device.width()) / std::max(1, LogicalSize(window).width()), true};
}

QImage WaylandWindow::directImage(QSize pixelSize)
{
    if (!presenter_)
        return {};
    return presenter_->image(pixelSize);
}

void WaylandWindow::present()
{
    drawn_ = true;
    followSize();
    if (presenter_ && window_.isVisible())
        presenter_->showOn(*window_.windowHandle());
}

} // namespace tesmo::wayland

#include "wayland_window.moc"
