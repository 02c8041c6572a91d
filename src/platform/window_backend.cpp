// SPDX-License-Identifier: MIT
#include "window_backend.h"

#include "wayland/wayland_window.h"
#include "window_system.h"
#include "x11/x11_connection.h"
#include "x11/x11_window.h"

namespace tesmo {

// Chooses a window's backend by the platform Qt opened; CurrentWindowSystem() caches its first
// answer, so the QGuiApplication must exist before the first call.
std::unique_ptr<WindowBackend> MakeWindowBackend(QWidget& window, WindowRole role)
{
    switch (CurrentWindowSystem()) {
    case WindowSystem::X11:
        if (x11::Connection* connection = x11::Connection::Get())
            return std::make_unique<x11::X11Window>(window, role, *connection);
        break;
    case WindowSystem::Wayland:
        return std::make_unique<wayland::WaylandWindow>(window, role);
    case WindowSystem::Other:
        break;
    }
    // Also reached on X11 when Get() returns null: the base class's defaults then serve, so the
    // caller never receives null.
    return std::make_unique<WindowBackend>();
}

} // namespace tesmo
