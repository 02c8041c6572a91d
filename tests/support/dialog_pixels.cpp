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
// What the face's size may be off by where a fractional scale blends its
// edge pixels.
constexpr int kBlendedPixels = 2;

// The box of the rows that are white for about `width` pixels from the
// column where the first such row's white starts: the dialog's face, whose
// margins are white from edge to edge. Other white (the text of GNOME
// Shell 48's top bar) is never that wide. Empty if there is no such row.
QRect FaceBox(const QImage& shot, int width)
{
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width();) {
            if (line[x] != kWhite) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < shot.width() && line[x] == kWhite)
                ++x;
            if (std::abs(x - start - width) <= kBlendedPixels && (left < 0 || start == left)) {
                left = start;
                top = top < 0 ? y : top;
                bottom = y;
                right = x - 1;
            }
        }
    }
    return left < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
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
        const QRect box = FaceBox(session.grabScreen(), device.width());
        if (std::abs(box.width() - device.width()) <= kBlendedPixels &&
            std::abs(box.height() - device.height()) <= kBlendedPixels) {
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
