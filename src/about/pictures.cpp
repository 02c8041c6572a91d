// SPDX-License-Identifier: MIT
#include "pictures.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace tesmo {

namespace {

// Qt's own icon engine puts every pixmap it hands out into QPixmapCache,
// whose flush timer then wakes the idle program half a minute after a show
// (Qt's X11 window icon asks for each size). This one hands out the icon's
// pixmaps as they were drawn, and scales only for a size never drawn.
class DrawnIconEngine final : public QIconEngine {
public:
    explicit DrawnIconEngine(std::vector<QPixmap> pixmaps) : pixmaps_(std::move(pixmaps)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override
    {
        // The smallest drawn at least as large, else the largest.
        const auto fits = std::find_if(pixmaps_.begin(), pixmaps_.end(), [&](const QPixmap& pixmap) {
            return pixmap.width() >= size.width() && pixmap.height() >= size.height();
        });
        const QPixmap& drawn = fits != pixmaps_.end() ? *fits : pixmaps_.back();
        if (drawn.size() == size)
            return drawn;
        return drawn.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override
    {
        QList<QSize> sizes;
        for (const QPixmap& pixmap : pixmaps_)
            sizes.append(pixmap.size());
        return sizes;
    }

    // QIcon owns the engine it is given: Qt's API hands the copy over bare.
    [[nodiscard]] QIconEngine* clone() const override { return new DrawnIconEngine(*this); }

private:
    DrawnIconEngine(const DrawnIconEngine&) = default;

    // From the smallest up.
    std::vector<QPixmap> pixmaps_;
};

} // namespace

QPixmap LoadPicture(const QString& path)
{
    // Every picture is a PNG, which Qt decodes itself. Told the format and
    // not to guess, the reader goes straight to that decoder; left to guess,
    // it loads every image-format plugin (GIF, ICO, JPEG and their
    // libraries) to ask each whether it can read a PNG.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QIcon ProgramIcon()
{
    return QIcon(
        new DrawnIconEngine({LoadPicture(kProgramIconPath), LoadPicture(QStringLiteral(":/tesmo/tesmo-48.png"))}));
}

} // namespace tesmo
