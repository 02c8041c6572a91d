// SPDX-License-Identifier: MIT
#include "window_system.h"

#include <QByteArrayList>
#include <QtGlobal>

namespace tesmo {

namespace {

constexpr char kPlatformVariable[] = "QT_QPA_PLATFORM";

bool WaylandAnnounced()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Whether Qt was to try Wayland: a user's "xcb" never does.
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

// Whether Qt was to try X11: always, unless the user named other platforms.
bool X11Tried()
{
    const QByteArray platforms = qgetenv(kPlatformVariable);
    return platforms.isEmpty() || platforms.contains("xcb");
}

QByteArray NoWindowSystemMessage()
{
    QByteArrayList reasons;
    if (WaylandTried())
        reasons << "no Wayland compositor at \"" + qgetenv("WAYLAND_DISPLAY") + '"';
    if (X11Tried() || reasons.isEmpty())
        reasons << XServerPart();
    return "no display could be opened: " + reasons.join(" and ");
}

} // namespace tesmo
