// SPDX-License-Identifier: MIT
#include "window_system.h"

#include <QtGlobal>

namespace tesmo {

namespace {

constexpr char kPlatformVariable[] = "QT_QPA_PLATFORM";

bool WaylandAnnounced()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Whether Qt was to try Wayland at all: a user's "xcb" never did.
bool WaylandTried()
{
    return WaylandAnnounced() && qgetenv(kPlatformVariable).contains("wayland");
}

QByteArray XServerPart()
{
    const QByteArray display = qgetenv("DISPLAY");
    return display.isEmpty() ? QByteArrayLiteral("DISPLAY is not set")
                             : "cannot connect to X server \"" + display + '"';
}

} // namespace

void ChooseWindowSystem()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (qEnvironmentVariableIsSet(kPlatformVariable))
        return;
    // Qt tries the platforms in turn and takes the first that opens.
    qputenv(kPlatformVariable, WaylandAnnounced() ? QByteArrayLiteral("wayland;xcb") : QByteArrayLiteral("xcb"));
#endif
}

QByteArray NoWindowSystemMessage()
{
    QByteArray line = QByteArrayLiteral("no display could be opened: ");
    if (WaylandTried())
        line += "no Wayland compositor at \"" + qgetenv("WAYLAND_DISPLAY") + "\" and ";
    return line + XServerPart();
}

} // namespace tesmo
