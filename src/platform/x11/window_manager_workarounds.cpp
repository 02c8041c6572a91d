// SPDX-License-Identifier: MIT
#include "window_manager_workarounds.h"

#include "x11_connection.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformscreen.h>

#include <algorithm>
#include <optional>

namespace tesmo::x11 {

namespace {

// ICCCM WM_STATE values.
constexpr std::uint32_t kIconicState = 3;

// The keyboard focus and the active window on the window's root; none
// without a root. One round trip (the root is asked once per window).
std::optional<Connection::Focus> FocusBeside(const Connection& connection, xcb_window_t window)
{
    const xcb_window_t root = connection.rootOf(window);
    if (root == XCB_WINDOW_NONE)
        return std::nullopt;
    return connection.readFocus(root);
}

} // namespace

bool CoverScreenItself(const Connection& connection)
{
    return !connection.supports(Atom::NetWmStateFullscreen);
}

bool CoversScreenWhereServerHasIt(const QWidget& window, const QScreen& screen, const Connection& connection,
                                  xcb_window_t id)
{
    // Qt's own view is compared first, as it costs no round trip; the server is asked only when Qt
    // already believes the screen is covered.
    if (window.geometry() != screen.geometry() || !screen.handle())
        return false;
    // The platform screen's geometry is in the server's pixels, as is the area read below: at
    // scale 2, a screen of 1920x1080 in Qt's pixels is compared as 3840x2160.
    const QRect native = screen.handle()->geometry();
    const std::optional<Connection::Area> area = connection.areaOnRoot(id);
    return area && area->x == native.x() && area->y == native.y() && area->width == native.width() &&
           area->height == native.height();
}

void MapAndActivateIconified(const Connection& connection, xcb_window_t window)
{
    // The map goes out before the activation request, so that a window manager that honours maps
    // has the window back by the time it is asked to activate it.
    xcb_map_window(connection.raw(), window);
    connection.askActive(window);
}

void KeepSkipTaskbarAfterMap(const Connection& connection, xcb_window_t window)
{
    connection.addStates(window, connection.atom(Atom::NetWmStateSkipTaskbar),
                         connection.atom(Atom::NetWmStateSkipPager));
}

void KeepFullScreenAfterMap(const Connection& connection, xcb_window_t window)
{
    connection.addStates(window, connection.atom(Atom::NetWmStateFullscreen));
}

bool PutFullScreenBackOverWorkArea(QWidget& window, const Connection& connection)
{
    if (!window.isFullScreen() || !window.screen() ||
        !PushedIntoWorkArea(connection.windowManagerName(), window.geometry(), window.screen()->geometry()))
        return false;
    // Qt ignores a state equal to the one it holds, so full screen has to be left before it can be
    // asked for again.
    window.setWindowState(Qt::WindowNoState);
    window.setWindowState(Qt::WindowFullScreen);
    return true;
}

bool KeepFullScreenStateBesideSkipTaskbar(QWidget& window, const Connection& connection, xcb_window_t id)
{
    // The geometry stands in for the full-screen state, which Qt may have lost by now. These
    // checks need no round trip and come before the one that does.
    if ((window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) || !window.screen() ||
        window.geometry() != window.screen()->geometry())
        return false;
    const xcb_atom_t fullScreen = connection.atom(Atom::NetWmStateFullscreen);
    const xcb_atom_t skipTaskbar = connection.atom(Atom::NetWmStateSkipTaskbar);
    const xcb_atom_t skipPager = connection.atom(Atom::NetWmStateSkipPager);
    std::vector<xcb_atom_t> states = connection.readAtoms(id, Atom::NetWmState);
    // Nothing but the skip states is what E leaves; a window manager that
    // took full screen away itself is left to it.
    const bool onlySkipStates = std::all_of(states.begin(), states.end(), [&](xcb_atom_t state) {
        // An atom the server does not have is XCB_ATOM_NONE; without the first test, a none entry
        // in the list would match it.
        return state != XCB_ATOM_NONE && (state == skipTaskbar || state == skipPager);
    });
    // all_of holds for an empty list, so that case is ruled out separately. Skip-task-bar with
    // skip-pager goes on to be completed; skip-task-bar with above is left as it is.
    if (fullScreen == XCB_ATOM_NONE || states.empty() || !onlySkipStates)
        return false;
    states.push_back(fullScreen);
    // This replaces the whole property, so the states just read are sent along with full screen.
    connection.replaceProperty(id, Atom::NetWmState, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(states.size()),
                               states.data());
    connection.flush();
    return true;
}

std::optional<std::uint32_t> PutUndecoratedWindowBackInPlace(QWidget& window, const QRect& place, bool bordered,
                                                             const Connection& connection, xcb_window_t id)
{
    const bool atPlace = window.geometry().topLeft() == place.topLeft();
    // A window at its place is still asked when it has a border, because Qt's idea of the place
    // may be the border's corner.
    if (place.isNull() || (atPlace && !bordered))
        return std::nullopt;
    const std::uint32_t mark = connection.markRequests();
    // Qt would send nothing for a geometry it believes the window already has, so the request goes
    // to the server directly, in its pixels: 100,50 at ratio 1.5 becomes 150,75.
    if (atPlace)
        connection.move(id, (QPointF(place.topLeft()) * window.devicePixelRatioF()).toPoint());
    else
        window.setGeometry(place);
    return mark;
}

std::optional<PlaceAnswer> LookWherePutBack(const QWidget& window, QPoint place, PlaceMeaning meaning, bool inFrame,
                                            bool answered, const Connection& connection, xcb_window_t id)
{
    const std::optional<Connection::Area> area = connection.areaOnRoot(id);
    if (!area)
        return std::nullopt;
    // The X server's pixels, in Qt's.
    const qreal ratio = window.devicePixelRatioF();
    // Rounded because the ratio may be fractional: 150 at ratio 1.5 gives 100, and a border of 1
    // at ratio 2 still counts as 1.
    const PlaceSeen seen{QPoint(qRound(area->x / ratio), qRound(area->y / ratio)), qRound(area->border / ratio),
                         inFrame, answered};
    return AnswerPlace(seen, place, meaning);
}

void FloatWhereTiled(const Connection& connection, std::vector<xcb_atom_t>& states)
{
    // Extends the caller's list in place, for the caller to write before the map.
    connection.appendMissing(states, {Atom::NetWmStateAbove});
}

void AskActiveWhereNotListed(const Connection& connection, xcb_window_t window)
{
    if (!connection.supports(Atom::NetActiveWindow))
        connection.askActive(window);
}

bool IsDesktopOrPanel(const Connection& connection, xcb_window_t window)
{
    const std::vector<xcb_atom_t> types = connection.readAtoms(window, Atom::NetWmWindowType);
    // One matching type is enough, as a window may list several in order of preference. The none
    // test keeps an atom the server lacks from matching.
    return std::any_of(types.begin(), types.end(), [&](xcb_atom_t type) {
        return type != XCB_ATOM_NONE && (type == connection.atom(Atom::NetWmWindowTypeDesktop) ||
                                         type == connection.atom(Atom::NetWmWindowTypeDock));
    });
}

bool StaysIconicAfterRestore(const Connection& connection, xcb_window_t window)
{
    return connection.readWmState(window) == kIconicState;
}

bool MarkedForAttention(const Connection& connection, xcb_window_t window)
{
    const xcb_atom_t attention = connection.atom(Atom::NetWmStateDemandsAttention);
    const std::vector<xcb_atom_t> states = connection.readAtoms(window, Atom::NetWmState);
    return attention != XCB_ATOM_NONE && std::find(states.begin(), states.end(), attention) != states.end();
}

bool NamedActiveWithoutFocus(const Connection& connection, xcb_window_t window)
{
    // Active window and focus come from the same read, so the two are compared as of one moment.
    // With no answer the result is false, and the caller does nothing.
    const std::optional<Connection::Focus> focus = FocusBeside(connection, window);
    return focus && focus->active == window && focus->input != window;
}

void TakeFocusLeftBehindAfterRestore(const Connection& connection, xcb_window_t window)
{
    if (NamedActiveWithoutFocus(connection, window))
        connection.takeFocus(window);
}

void TakeFocusNoClientHolds(const Connection& connection, xcb_window_t window,
                            const std::function<bool(xcb_window_t)>& isDesktopOrPanel)
{
    const std::optional<Connection::Focus> focus = FocusBeside(connection, window);
    if (!focus || focus->input == window)
        return;
    // Three values mean that no client holds the keyboard: the root itself, None, and PointerRoot,
    // where the focus follows the pointer.
    const bool onRoot = focus->input == connection.rootOf(window) || focus->input == XCB_WINDOW_NONE ||
                        focus->input == XCB_INPUT_FOCUS_POINTER_ROOT;
    // The callback comes last because it may cost a round trip; it runs only where the focused
    // window is also the active one.
    const bool onShell =
        focus->active != XCB_WINDOW_NONE && focus->input == focus->active && isDesktopOrPanel(focus->active);
    // A focus on the root counts only when the window manager already names this window active; a
    // focus on the shell's window counts regardless. Any other holder keeps the focus.
    if ((focus->active == window && onRoot) || onShell)
        connection.takeFocus(window);
}

void KeepSkipStatesOnCover(const Connection& connection, xcb_window_t window)
{
    std::vector<xcb_atom_t> states = connection.readAtoms(window, Atom::NetWmState);
    // Stopping when both states are there is what ends the cycle: the write below changes the
    // property, which brings the caller here again.
    if (!connection.appendMissing(states, {Atom::NetWmStateSkipTaskbar, Atom::NetWmStateSkipPager}))
        return;
    connection.replaceProperty(window, Atom::NetWmState, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(states.size()),
                               states.data());
    connection.flush();
}

void WatchCoverObscured(const Connection& connection, xcb_window_t window)
{
    // Added to the events already selected for the window, since selecting a plain mask would
    // replace those Qt relies on.
    connection.selectMoreEvents(window, XCB_EVENT_MASK_VISIBILITY_CHANGE);
}

void RaiseCoverOverWindowManagerWindows(const Connection& connection, xcb_window_t window)
{
    connection.raise(window);
}

bool MapsNothingOverFullScreen(std::string_view windowManagerName)
{
    // An exact, case-sensitive match, so an empty or unknown name gives false.
    return windowManagerName == "i3";
}

void GiveUpWindowTheWindowManagerHeld(QWidget& window)
{
    // There is no handle before the widget has a native window. destroy() gives up the X window
    // but keeps the QWindow, which makes a new one at the next show.
    if (QWindow* handle = window.windowHandle())
        handle->destroy();
}

} // namespace tesmo::x11
