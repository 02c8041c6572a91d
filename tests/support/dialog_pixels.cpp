// SPDX-License-Identifier: MIT
#include "dialog_pixels.h"

#include "dialog_geometry.h"
#include "wayland_session.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr int kLooksApartMs = 50;

// The box of the white pixels; empty if there are none.
QRect WhiteBox(const QImage& shot)
{
    int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            if (line[x] == kWhite) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return {QPoint(left, top), QPoint(right, bottom)};
}

} // namespace

std::optional<QRect> DialogByPixels(const WaylandSession& session, double scale, int timeoutMs)
{
    const QSize face = dialog::kWindowSize - QSize(2, 2);
    const QSize device(static_cast<int>(std::lround(face.width() * scale)),
                       static_cast<int>(std::lround(face.height() * scale)));
    const QDeadlineTimer deadline(timeoutMs);
    std::optional<QRect> last;
    do {
        const QRect box = WhiteBox(session.grabScreen());
        if (std::abs(box.width() - device.width()) <= 2 && std::abs(box.height() - device.height()) <= 2) {
            const QRect logical(static_cast<int>(std::lround(box.x() / scale)) - 1,
                                static_cast<int>(std::lround(box.y() / scale)) - 1, dialog::kWindowSize.width(),
                                dialog::kWindowSize.height());
            if (last == logical)
                return last;
            last = logical;
        } else {
            last.reset();
        }
        QThread::msleep(kLooksApartMs);
    } while (!deadline.hasExpired());
    return std::nullopt;
}
