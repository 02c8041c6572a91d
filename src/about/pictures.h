// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QString>

namespace tesmo {

// The program icon at its natural 32 x 32, 256 colours with transparency.
inline const QString kProgramIconPath = QStringLiteral(":/tesmo/tesmo-32.png");
// The maker's logo, 120 x 35 in 24-bit colour.
inline const QString kMakerLogoPath = QStringLiteral(":/tesmo/quenlor-logo.png");

// The window icon of both windows. The files are read only when a window
// first needs them.
QIcon ProgramIcon();

} // namespace tesmo
