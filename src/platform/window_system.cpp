// SPDX-License-Identifier: MIT
#include "window_system.h"

#include "core/fatal_error.h"
#include "wayland/wayland_connection.h"

#include <QByteArrayList>
#include <QGuiApplication>
#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tesmo {

namespace {

constexpr char kPlatformVariable[] = "QT_QPA_PLATFORM";
// How long a Wayland compositor without outputs may take to add one.
constexpr std::chrono::milliseconds kOutputWait{5000};
// Qt's Wayland client before 6.8 asks its EGL buffer integration whether a
// window may have Qt's own decorations, and so starts EGL for every window:
// the Mesa driver, with LLVM where there is no GPU. The program's windows
// are frameless and nothing draws with GL; with decorations off, a start
// with Qt 6.4 peaked at 40 MiB instead of 93. Later Qt starts EGL only for
// a GL surface.
constexpr bool kDecorationQueryStartsEgl = QT_VERSION < QT_VERSION_CHECK(6, 8, 0);
constexpr char kNoDecorationsVariable[] = "QT_WAYLAND_DISABLE_WINDOWDECORATION";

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

// Whether Qt was to try X11: always, unless the user named other platforms.
bool X11Tried()
{
    const QByteArray platforms = qgetenv(kPlatformVariable);
    return platforms.isEmpty() || platforms.contains("xcb");
}

} // namespace

void ChooseWindowSystem()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (kDecorationQueryStartsEgl && !qEnvironmentVariableIsSet(kNoDecorationsVariable))
        qputenv(kNoDecorationsVariable, QByteArrayLiteral("1"));
    if (qEnvironmentVariableIsSet(kPlatformVariable))
        return;
    // Qt tries the platforms in turn and takes the first that opens.
    qputenv(kPlatformVariable, WaylandAnnounced() ? QByteArrayLiteral("wayland;xcb") : QByteArrayLiteral("xcb"));
#endif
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

WindowSystem CurrentWindowSystem()
{
    // Qt names the platform it opened; "wayland" also stands for its
    // variants ("wayland-egl").
    static const WindowSystem current = [] {
        const QString name = QGuiApplication::platformName();
        if (name == QLatin1String("xcb"))
            return WindowSystem::X11;
        if (name.startsWith(QLatin1String("wayland")))
            return WindowSystem::Wayland;
        return WindowSystem::Other;
    }();
    return current;
}

void RequireScreen()
{
    if (CurrentWindowSystem() == WindowSystem::Wayland && !wayland::AwaitOutput(kOutputWait))
        throw DisplayLostError("the Wayland compositor at \"" + qgetenv("WAYLAND_DISPLAY").toStdString() +
                               "\" offers no screen to show on");
}

void EndWhereTeardownMayHang(int status)
{
    if (CurrentWindowSystem() != WindowSystem::Wayland)
        return;
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // _Exit runs no exit handlers, LeakSanitizer's among them.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

} // namespace tesmo
