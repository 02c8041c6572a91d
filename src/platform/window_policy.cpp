// SPDX-License-Identifier: MIT
#include "window_policy.h"

#include "activation.h"
#include "screens.h"
#include "window_backend.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <utility>

namespace tesmo {

namespace {

// How long after the shown window lost the focus it is looked at: a window
// manager that moves the focus on its way somewhere has arrived by then.
constexpr int kFocusCheckMs = 1000;

} // namespace

DrawingSurface WindowBackend::drawingSurface(QScreen& screen)
{
    return {DevicePixelSize(screen), screen.devicePixelRatio(), false};
}

WindowPolicy::WindowPolicy(QWidget& window, WindowRole role)
    : window_(window), role_(role), backend_(MakeWindowBackend(window, role)),
      activator_(std::make_unique<Activator>(window, *backend_))
{
    backend_->setIconifiedHandler([this] { restore(); });
    backend_->setHeldBackHandler([this] { showAnew(); });
    // The focus a hide takes away is no window manager's doing.
    backend_->setFocusLostHandler([this] {
        if (window_.isVisible())
            focusCheck_.start();
    });
    // Queued, so that Qt has taken in the geometry reported before the map,
    // and so that nothing is shown or hidden from inside the event filter.
    backend_->setMappedHandler([this] {
        QMetaObject::invokeMethod(this, &WindowPolicy::moved, Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, &WindowPolicy::reportOnScreen, Qt::QueuedConnection);
    });
    focusCheck_.setSingleShot(true);
    focusCheck_.setInterval(kFocusCheckMs);
    connect(&focusCheck_, &QTimer::timeout, this, &WindowPolicy::checkFocus);
}

WindowPolicy::~WindowPolicy() = default;

void WindowPolicy::setVisible(bool visible, const std::function<void(bool)>& show)
{
    // The last switch wins over one before it.
    show_ = show;
    showPending_ = false;
    if (!visible) {
        if (!window_.isVisible()) {
            hideNow();
            return;
        }
        hidePending_ = true;
        backend_->whenTakenIn([this] {
            if (std::exchange(hidePending_, false))
                hideNow();
        });
        return;
    }
    // Shown again before its hide came, or while still shown (the window
    // left waits for the one it was left for): it is still on screen, and is
    // raised and made active as a window just shown is. Mapped again, it
    // would wait for a first frame that a window already drawn never sends.
    if (std::exchange(hidePending_, false) || window_.isVisible()) {
        activator_->request();
        return;
    }
    showPending_ = true;
    shownAnewForFocus_ = false;
    backend_->whenLetGo([this] {
        if (std::exchange(showPending_, false))
            showNow();
    });
}

void WindowPolicy::hideNow()
{
    // A look due from this showing says nothing of the next one.
    focusCheck_.stop();
    backend_->beforeHide();
    show_(false);
    backend_->afterHide();
}

void WindowPolicy::showNow()
{
    placedAgain_ = false;
    backend_->beforeMap();
    // Window managers delete _NET_WM_STATE when a window is withdrawn, and
    // Qt takes the window's state from that property: unless full screen is
    // asked for again, the pattern comes back maximised or as a plain window
    // with a panel over it. Qt writes the state into the unmapped window.
    if (role_ == WindowRole::FullScreenPattern)
        window_.setWindowState(Qt::WindowFullScreen);
    show_(true);
    backend_->afterMap();
    // Window managers keep docks and panels below a full-screen window only
    // while it has the focus; and with the other window hidden in the same
    // step, the focus may be left nowhere.
    activator_->request();
}

void WindowPolicy::changed(const QEvent& event)
{
    if (event.type() != QEvent::WindowStateChange || !window_.isVisible())
        return;
    // Once Qt has finished handling the change, and only if the window is
    // minimised still (the unmap of the same iconify may have been reported
    // and the window brought back already) and was iconified on screen: a
    // window on its way there is taken for minimised for a moment where the
    // window manager marks it iconic as it takes it in.
    if (window_.isMinimized())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (window_.isMinimized() && backend_->iconifiedOnScreen())
                    restore();
            },
            Qt::QueuedConnection);
    else
        backend_->stateChanged();
}

// Iconified as Qt sees it (minimised), or the ICCCM way that Qt does not
// follow (the backend tells).
void WindowPolicy::restore()
{
    if (!window_.isVisible())
        return;
    if (window_.isMinimized())
        window_.setWindowState(role_ == WindowRole::FullScreenPattern ? Qt::WindowFullScreen : Qt::WindowNoState);
    if (backend_->bringBack()) {
        showAnew();
        return;
    }
    activator_->request();
}

void WindowPolicy::checkFocus()
{
    if (!window_.isVisible() || window_.isMinimized() || shownAnewForFocus_)
        return;
    // The activation watch has its say first.
    if (activator_->asking()) {
        focusCheck_.start();
        return;
    }
    if (!backend_->lostToWindowManager())
        return;
    // Once per showing, so that nothing can loop.
    shownAnewForFocus_ = true;
    showAnew();
}

void WindowPolicy::showAnew()
{
    // Hidden and shown at once as a new window of the window system, shown
    // (and given the focus) as every other showing is. A window already on
    // its way out is left to go: shown anew in its place, it would stay.
    if (hidePending_ || !show_ || !window_.isVisible())
        return;
    hideNow();
    // The minimised state was the old window's; Qt would make the new one
    // iconic from the start.
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    backend_->giveUpWindow();
    showNow();
}

void WindowPolicy::moved()
{
    // Once per showing, so that a window manager that keeps the window
    // elsewhere is not fought with and cannot make the program loop.
    if (placedAgain_ || !window_.isVisible())
        return;
    placedAgain_ = backend_->placeAgain(place_);
}

bool WindowPolicy::onScreen() const
{
    return window_.isVisible() && backend_->reportedMapped();
}

void WindowPolicy::reportOnScreen()
{
    if (!onScreen())
        return;
    // Mapped while the full-screen pattern was still over it, the dialog was
    // now and then left showing stale pixels once the pattern had gone (a
    // tiling window manager on a loaded machine, 2 showings in 16): drawn
    // whole here, it is right whatever the window manager stacked over it.
    if (role_ == WindowRole::FixedDialog)
        window_.update();
    if (onScreen_)
        onScreen_();
}

void WindowPolicy::setPlace(QRect place)
{
    place_ = place;
    window_.setGeometry(place);
}

DrawingSurface WindowPolicy::drawingSurface(QScreen& screen)
{
    return backend_->drawingSurface(screen);
}

QImage WindowPolicy::directImage(QSize pixelSize)
{
    return backend_->directImage(pixelSize);
}

void WindowPolicy::present()
{
    backend_->present();
}

} // namespace tesmo
