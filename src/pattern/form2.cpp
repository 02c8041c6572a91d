// SPDX-License-Identifier: MIT
#include "form2.h"

#include "core/fatal_error.h"
#include "pattern_painter.h"
#include "platform/screens.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace tesmo {

Form2::Form2(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // Every pixel comes from the image: nothing for Qt to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    policy_.setOnScreenHandler([this] { emit onScreen(); });
    initialize();
}

void Form2::initialize()
{
    QScreen& screen = ScreenUnderPointer();
    placeOn(screen);
    showFullScreen();
    // The window's own size right after show() is not final on X11 (a default
    // size first, the window manager's later, or never without one), so the
    // pattern is sized from the screen the window covers.
    drawPattern(policy_.drawingSurface(screen));
}

void Form2::placeOn(QScreen& screen)
{
    setScreen(&screen);
    // Without a window manager showFullScreen() leaves the window at its
    // default size, so the geometry is set before the window is shown.
    setGeometry(screen.geometry());
}

void Form2::drawPattern(const DrawingSurface& surface)
{
    const QSize device = surface.deviceSize;
    layout_ = ComputeLayout(static_cast<float>(device.width()), static_cast<float>(device.height()));
    // Drawn at ratio 1 in device pixels and only then tagged with the ratio,
    // so that the copy to the screen is 1:1 and a stripe is one device pixel.
    const QRgb background = palette().color(QPalette::Base).rgb();
    direct_ = surface.direct;
    if (direct_) {
        const QSize size(layout_.Width.value(), layout_.Height.value());
        if (!size.isEmpty())
            image_ = policy_.directImage(size);
        DrawPattern(layout_, background, image_);
    } else {
        image_ = DrawPattern(layout_, background);
    }
    if (image_.isNull() && !device.isEmpty())
        throw WindowError("Could not allocate the image for the test pattern");
    image_.setDevicePixelRatio(surface.devicePixelRatio);
    ++drawCount_;
    if (direct_)
        policy_.present();
}

void Form2::setVisible(bool visible)
{
    policy_.setVisible(visible, [this](bool shown) { QWidget::setVisible(shown); });
}

void Form2::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    policy_.changed(*event);
}

void Form2::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    policy_.moved();
}

QPaintEngine* Form2::paintEngine() const
{
    // Painting on screen, the window has no buffer of Qt's to paint into.
    return testAttribute(Qt::WA_PaintOnScreen) ? nullptr : QWidget::paintEngine();
}

void Form2::paintEvent(QPaintEvent*)
{
    // Where the window paints on screen, the window system itself paints
    // it from the image.
    if (testAttribute(Qt::WA_PaintOnScreen))
        return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (direct_) {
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
