// SPDX-License-Identifier: MIT
#include "startup_defaults.h"

#include <QByteArray>
#include <QtGlobal>

namespace tesmo {

namespace {

// Not an address libdbus can connect to, so every D-Bus user in the process
// (the accessibility bridge, a platform theme, an input method) gets an
// error at once: no socket is opened and, unlike an unset address, no bus
// daemon is launched to serve one.
constexpr char kNoSessionBus[] = "disabled:";

void SetUnlessGiven(const char* name, const char* value)
{
    if (!qEnvironmentVariableIsSet(name))
        qputenv(name, QByteArray(value));
}

} // namespace

void ApplyStartupDefaults()
{
    // Nothing is typed anywhere: keys only move the focus and press the
    // dialog's buttons. Unless told otherwise Qt's X11 platform loads the
    // compose-key plugin; "none" names no plugin and has no fallback.
    SetUnlessGiven("QT_IM_MODULE", "none");

    // A test pattern that comes back at the next login is not wanted, and
    // there is no state to save at logout: Qt registers with the session
    // manager only when this names one.
    qunsetenv("SESSION_MANAGER");

    // The accessibility bridge connects to the session bus as soon as a
    // window is shown, whether or not a screen reader runs. A user who wants
    // one asks Qt for the bridge explicitly, and then the bus stays.
    if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray(kNoSessionBus));
        qunsetenv("AT_SPI_BUS_ADDRESS");
    }
}

} // namespace tesmo
