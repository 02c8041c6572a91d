// SPDX-License-Identifier: MIT
#include "form2.h"

#include "common/fatal_error.h"
#include "common/wayland_surface.h"
#include "common/window_support.h"
#include "pattern_painter.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace tesmo {

Form2::Form2(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // Every pixel comes from the image: nothing for Qt to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    initialize();
}

Form2::~Form2() = default;

void Form2::initialize()
{
    QScreen& screen = ScreenUnderPointer();
    placeOn(screen);
    wayland_ = WaylandSurface::Create();
    showFullScreen();
    // The window's own size right after show() is not final on X11 (a default
    // size first, the window manager's later, or never without one), so the
    // pattern is sized from the screen the window covers.
    if (wayland_) {
        // Qt's own ratio is the whole-number buffer scale, not the output's.
        const QSize device = wayland_->devicePixelSize(screen, *windowHandle());
        drawPattern(device, qreal(device.width()) / std::max(1, screen.geometry().width()));
        wayland_->showOn(*windowHandle());
    } else {
        drawPattern(DevicePixelSize(screen), screen.devicePixelRatio());
    }
}

void Form2::placeOn(QScreen& screen)
{
    setScreen(&screen);
    // Without a window manager showFullScreen() leaves the window at its
    // default size, so the geometry is set before the window is shown.
    setGeometry(screen.geometry());
}

void Form2::drawPattern(QSize deviceSize, qreal devicePixelRatio)
{
    layout_ = ComputeLayout(static_cast<float>(deviceSize.width()), static_cast<float>(deviceSize.height()));
    // Drawn at ratio 1 in device pixels and only then tagged with the ratio,
    // so that the copy to the screen is 1:1 and a stripe is one device pixel.
    const QRgb background = palette().color(QPalette::Base).rgb();
    if (wayland_) {
        // On Wayland the image is the very buffer the compositor shows.
        const QSize size(layout_.Width.value(), layout_.Height.value());
        if (!size.isEmpty())
            image_ = wayland_->image(size, screen()->geometry().size());
        DrawPattern(layout_, background, image_);
    } else {
        image_ = DrawPattern(layout_, background);
    }
    if (image_.isNull() && !deviceSize.isEmpty())
        throw WindowError("Could not allocate the image for the test pattern");
    image_.setDevicePixelRatio(devicePixelRatio);
    ++drawCount_;
}

void Form2::setVisible(bool visible)
{
    if (!visible) {
        QWidget::setVisible(false);
        if (wayland_)
            wayland_->release();
        return;
    }
    PrepareToMap(*this);
    // Window managers delete _NET_WM_STATE when a window is withdrawn, and
    // Qt takes the window's state from that property: unless full screen is
    // asked for again, the pattern comes back maximised or as a plain window
    // with a panel over it. Qt writes the state into the unmapped window.
    setWindowState(Qt::WindowFullScreen);
    placedAgain_ = false;
    QWidget::setVisible(true);
    // Qt gives the window a new Wayland surface at every show.
    if (wayland_ && !image_.isNull())
        wayland_->showOn(*windowHandle());
    KeepOffTaskbars(*this);
    KeepFullScreen(*this);
    ClearCaptionAfterShow(*this);
    // Window managers keep docks and panels below a full-screen window only
    // while it has the focus.
    activator_.request();
}

void Form2::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // An iconified pattern would leave nothing of the program on screen and
    // no task-bar entry to bring it back from: it comes straight back, once
    // Qt has finished handling the change.
    if (event->type() == QEvent::WindowStateChange && isVisible() && isMinimized())
        QMetaObject::invokeMethod(this, &Form2::restore, Qt::QueuedConnection);
}

void Form2::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeAgainIfMisplaced();
}

void Form2::placeAgainIfMisplaced()
{
    // awesome's default rules place every new window inside the work area,
    // even one that arrives full screen: it keeps the screen's size and the
    // full-screen state but is pushed down below the bar. Asked for full
    // screen anew on the mapped window, it covers the screen. Window managers
    // on their way to full screen pass through other sizes, never through
    // the screen's size at another place. Once per showing, so that a window
    // manager that will not do it cannot make the program loop; only on X11,
    // where the window's position is known.
    if (placedAgain_ || !isVisible() || !isFullScreen() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const QRect wanted = screen()->geometry();
    const QRect placed = geometry();
    if (placed.size() != wanted.size() || placed.topLeft() == wanted.topLeft() || !wanted.contains(placed.topLeft()))
        return;
    placedAgain_ = true;
    setWindowState(Qt::WindowNoState);
    setWindowState(Qt::WindowFullScreen);
}

void Form2::restore()
{
    if (!isVisible() || !isMinimized())
        return;
    setWindowState(Qt::WindowFullScreen);
    activator_.request();
}

void Form2::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (wayland_) {
        // The image covers the window from a surface of its own; what Qt
        // draws beneath never shows.
        painter.fillRect(rect(), palette().color(QPalette::Base));
        return;
    }
    painter.drawImage(QPoint(0, 0), image_);
    // After a change of screen the window may outgrow the picture it drew;
    // the rest shows the background rather than stale memory.
    const QRegion uncovered = QRegion(rect()) - QRect(QPoint(0, 0), image_.deviceIndependentSize().toSize());
    for (const QRect& r : uncovered)
        painter.fillRect(r, palette().color(QPalette::Base));
}

void Form2::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
}

void Form2::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        emit clicked();
}

void Form2::closeEvent(QCloseEvent* event)
{
    // "Exit" in the about dialog is the only way out; a close request from the
    // window system must not leave a running program with no window.
    event->ignore();
}

} // namespace tesmo
