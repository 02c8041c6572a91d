// SPDX-License-Identifier: MIT
#include "screens.h"

#include "core/fatal_error.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <qpa/qplatformscreen.h>

#include <cmath>

namespace tesmo {

QScreen& ScreenUnderPointer()
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        throw WindowError("No screen is available to show the test pattern on");
    return *screen;
}

QSize DevicePixelSize(const QScreen& screen)
{
    // The platform screen knows its geometry before Qt's own scale factor is
    // applied; only a ratio the platform itself reports (Wayland, or the
    // offscreen platform's "dpr") is left to apply.
    const QPlatformScreen* platform = screen.handle();
    if (!platform)
        throw WindowError("The screen has no platform screen");
    const QSize native = platform->geometry().size();
    const qreal ratio = platform->devicePixelRatio();
    return QSize(static_cast<int>(std::lround(native.width() * ratio)),
                 static_cast<int>(std::lround(native.height() * ratio)));
}

} // namespace tesmo
