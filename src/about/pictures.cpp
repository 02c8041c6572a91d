// SPDX-License-Identifier: MIT
#include "pictures.h"

#include <QImageReader>

namespace tesmo {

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
    QIcon icon;
    icon.addPixmap(LoadPicture(kProgramIconPath));
    icon.addPixmap(LoadPicture(QStringLiteral(":/tesmo/tesmo-48.png")));
    return icon;
}

} // namespace tesmo
