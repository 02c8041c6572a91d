// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tesmo {

// The program icon at its natural 32 x 32, 256 colours with transparency.
inline const QString kProgramIconPath = QStringLiteral(":/tesmo/tesmo-32.png");
// The maker's logo, 120 x 35 in 24-bit colour.
inline const QString kMakerLogoPath = QStringLiteral(":/tesmo/quenlor-logo.png");

// One of the pictures above, decoded.
QPixmap LoadPicture(const QString& path);

// The window icon of both windows.
QIcon ProgramIcon();

} // namespace tesmo
