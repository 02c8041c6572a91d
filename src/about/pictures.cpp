// SPDX-License-Identifier: MIT
#include "pictures.h"

namespace tesmo {

QIcon ProgramIcon()
{
    QIcon icon;
    // With the size given, QIcon records the file without decoding it.
    icon.addFile(kProgramIconPath, QSize(32, 32));
    icon.addFile(QStringLiteral(":/tesmo/tesmo-48.png"), QSize(48, 48));
    return icon;
}

} // namespace tesmo
