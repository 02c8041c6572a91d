// SPDX-License-Identifier: MIT
#include "window_support.h"

#include "fatal_error.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <qpa/qplatformscreen.h>

#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>
#include <xcb/xcb.h>

#include "xdg-shell-client-protocol.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tesmo {

namespace {

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        throw WindowError(std::string("Could not look up the X11 atom ") + name);
    return reply->atom;
}

std::vector<xcb_atom_t> ReadAtoms(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    const auto cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32)
        return {};
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return {atoms, atoms + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t)};
}

constexpr int kActivationRetryMs = 100;
constexpr int kActivationRetries = 20;

// EWMH: _NET_WM_STATE client message, action "add", from an application.
constexpr uint32_t kNetWmStateAdd = 1;
constexpr uint32_t kSourceApplication = 1;

std::array<xcb_atom_t, 2> OffTaskbarStates(xcb_connection_t* connection)
{
    return {InternAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"), InternAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window)
{
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    if (!reply)
        throw WindowError("Could not find the root window of the program's window");
    return reply->root;
}

// EWMH's request to the window manager to add states to a mapped window.
void AddStates(xcb_connection_t* connection, const QWidget& window, xcb_atom_t first, xcb_atom_t second)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.winId());
    message.type = InternAtom(connection, "_NET_WM_STATE");
    message.data.data32[0] = kNetWmStateAdd;
    message.data.data32[1] = first;
    message.data.data32[2] = second;
    message.data.data32[3] = kSourceApplication;
    const xcb_window_t root = RootOf(connection, message.window);
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

// Whether the window manager names a window of another client as the active
// one: not the given window, and not a window of the window manager's own
// (none of its managed clients), which is where xfwm4 puts the focus when
// it takes it back.
bool AnotherClientIsActive(xcb_connection_t* connection, xcb_window_t window)
{
    // Asked from a timer, where nothing may throw: a window gone meanwhile
    // answers no.
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    if (!geometry)
        return false;
    const xcb_window_t root = geometry->root;
    const auto cookie =
        xcb_get_property(connection, 0, root, InternAtom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < int(sizeof(xcb_window_t)))
        return false;
    const xcb_window_t active = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    if (active == XCB_WINDOW_NONE || active == window)
        return false;
    const auto clientsCookie =
        xcb_get_property(connection, 0, root, InternAtom(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> clients(
        xcb_get_property_reply(connection, clientsCookie, nullptr), &std::free);
    if (!clients || clients->format != 32)
        return false;
    const auto* first = static_cast<const xcb_window_t*>(xcb_get_property_value(clients.get()));
    const auto* last = first + xcb_get_property_value_length(clients.get()) / int(sizeof(xcb_window_t));
    return std::find(first, last, active) != last;
}

// Null unless the windows are on X11. A Qt built with X11 support hands out
// the X11 interface on every platform (Wayland, offscreen too); only its
// connection, null there, tells.
xcb_connection_t* X11Connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

QScreen& ScreenUnderPointer()
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        throw WindowError("No screen is available to show the test pattern on");
    return *screen;
}

QSize DevicePixelSize(const QScreen& screen)
{
    // The platform screen knows its geometry before Qt's own scale factor is
    // applied; only a ratio the platform itself reports (Wayland, or the
    // offscreen platform's "dpr") is left to apply.
    const QPlatformScreen* platform = screen.handle();
    if (!platform)
        throw WindowError("The screen has no platform screen");
    const QSize native = platform->geometry().size();
    const qreal ratio = platform->devicePixelRatio();
    return QSize(static_cast<int>(std::lround(native.width() * ratio)),
                 static_cast<int>(std::lround(native.height() * ratio)));
}

void ClearCaptionAfterShow(QWidget& window)
{
    if (QGuiApplication::platformName() != QLatin1String("wayland") || !window.windowHandle())
        return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native)
        return;
    auto* toplevel = static_cast<xdg_toplevel*>(native->nativeResourceForWindow("xdg_toplevel", window.windowHandle()));
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    if (!toplevel || !display)
        return;
    xdg_toplevel_set_title(toplevel, "");
    wl_display_flush(display);
}

void PrepareToMap(QWidget& window)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t netWmState = InternAtom(connection, "_NET_WM_STATE");
    std::vector<xcb_atom_t> states = ReadAtoms(connection, id, netWmState);
    for (const xcb_atom_t atom : OffTaskbarStates(connection)) {
        if (std::find(states.begin(), states.end(), atom) == states.end())
            states.push_back(atom);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, netWmState, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    // An empty caption in both the EWMH and the ICCCM property, so that no
    // window list, switcher or pager falls back to the other.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, InternAtom(connection, "_NET_WM_NAME"),
                        InternAtom(connection, "UTF8_STRING"), 8, 0, nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
}

void KeepOffTaskbars(QWidget& window)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return;
    const auto states = OffTaskbarStates(connection);
    AddStates(connection, window, states[0], states[1]);
}

void KeepFullScreen(QWidget& window)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return;
    AddStates(connection, window, InternAtom(connection, "_NET_WM_STATE_FULLSCREEN"), XCB_ATOM_NONE);
}

void ApplyMoveOnlyNoDecorations(QWidget& window)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return;
    // Motif window-manager hints: flags, functions, decorations, input mode, status.
    constexpr uint32_t kFunctionsAndDecorations = 0x1 | 0x2;
    constexpr uint32_t kMoveOnly = 0x4;
    constexpr uint32_t kNoDecorations = 0;
    const std::array<uint32_t, 5> hints = {kFunctionsAndDecorations, kMoveOnly, kNoDecorations, 0, 0};
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t motifHints = InternAtom(connection, "_MOTIF_WM_HINTS");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, motifHints, motifHints, 32,
                        static_cast<uint32_t>(hints.size()), hints.data());
    xcb_flush(connection);
}

Activator::Activator(QWidget& window) : window_(window)
{
    retry_.setInterval(kActivationRetryMs);
    connect(&retry_, &QTimer::timeout, this, &Activator::retry);
}

void Activator::request()
{
    window_.raise();
    window_.activateWindow();
    retriesLeft_ = kActivationRetries;
    granted_ = false;
    retry_.start();
}

void Activator::retry()
{
    if (!window_.isVisible() || retriesLeft_-- <= 0) {
        retry_.stop();
        return;
    }
    xcb_connection_t* connection = X11Connection();
    if (window_.isActiveWindow()) {
        granted_ = true;
        // Only on X11 can the window manager taking the focus back be told
        // from another program taking it; elsewhere the watch ends here.
        if (!connection)
            retry_.stop();
        return;
    }
    // Once granted, the focus is not fought over with another program that
    // took it since (a second copy of this one, say).
    if (granted_ && connection && AnotherClientIsActive(connection, static_cast<xcb_window_t>(window_.winId()))) {
        retry_.stop();
        return;
    }
    window_.raise();
    window_.activateWindow();
}

} // namespace tesmo
