// SPDX-License-Identifier: MIT
#pragma once

#include "window_manager_workarounds.h"

#include <xcb/xcb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tesmo::x11 {

// The atoms the program's requests name. Interned once, in one batch, the
// first time the connection is asked for.
enum class Atom : std::uint8_t {
    NetSupported,
    NetWmState,
    NetWmStateSkipTaskbar,
    NetWmStateSkipPager,
    NetWmStateFullscreen,
    NetWmName,
    Utf8String,
    NetActiveWindow,
    NetClientList,
    MotifWmHints,
    NetWmWindowType,
    NetWmWindowTypeDesktop,
    NetWmWindowTypeDock,
    NetWmStateAbove,
    WmState,
    NetWmStateDemandsAttention,
    NetSupportingWmCheck,
    Count,
};

// Qt's X11 connection, with what the program looks up on it once: its
// atoms and what the window manager says it supports. Nothing here throws:
// an answer that never came (the server gone) reads as "none", and Qt ends
// the program when the connection breaks.
class Connection {
public:
    // Null unless the windows are on X11.
    static Connection* Get();

    [[nodiscard]] xcb_connection_t* raw() const { return connection_; }
    [[nodiscard]] xcb_atom_t atom(Atom atom) const { return atoms_[static_cast<std::size_t>(atom)]; }

    // Whether the window manager lists the atom in _NET_SUPPORTED, as read
    // the first time the connection was asked for.
    [[nodiscard]] bool supports(Atom atom) const;

    // The name the window manager gives itself (EWMH's check window), empty
    // if it gives none; asked the first time only (two round trips).
    [[nodiscard]] const std::string& windowManagerName() const;

    // What the window manager was seen to do with the program's withdrawn
    // windows, whichever of them it was: the same window manager does it
    // with each.
    [[nodiscard]] WithdrawalHabits& withdrawalHabits() { return withdrawalHabits_; }
    // The same of the program's windows as they are shown.
    [[nodiscard]] TakeInHabits& takeInHabits() { return takeInHabits_; }

    // The root window the window lives on, asked once per window.
    [[nodiscard]] xcb_window_t rootOf(xcb_window_t window) const;

    // Where the X server has the window's contents on its root window, a
    // reparenting window manager's frame counted in, their size, and the X
    // border a window manager may have put round them; none once the window
    // is gone.
    struct Area {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int border = 0;
    };
    [[nodiscard]] std::optional<Area> areaOnRoot(xcb_window_t window) const;

    // An atom-list property of a window (empty if it has none).
    [[nodiscard]] std::vector<xcb_atom_t> readAtoms(xcb_window_t window, Atom property) const;

    // Appends to an atom list those of the wanted atoms it does not hold yet;
    // whether it appended any.
    bool appendMissing(std::vector<xcb_atom_t>& atoms, std::initializer_list<Atom> wanted) const;

    // The ICCCM state the window manager gave the window (1 normal, 3
    // iconic), none if it gave none.
    [[nodiscard]] std::optional<std::uint32_t> readWmState(xcb_window_t window) const;

    // A window-list property of a window (empty if it has none), and the
    // first entry of another, both asked in one round trip.
    struct WindowLists {
        xcb_window_t first = XCB_WINDOW_NONE;
        std::vector<xcb_window_t> list;
    };
    [[nodiscard]] WindowLists readWindows(xcb_window_t window, Atom single, Atom list) const;

    // The window with the keyboard focus (or none, or the root) and the one
    // the window manager names in _NET_ACTIVE_WINDOW of the root, asked in
    // one round trip.
    struct Focus {
        xcb_window_t input = XCB_WINDOW_NONE;
        xcb_window_t active = XCB_WINDOW_NONE;
    };
    [[nodiscard]] Focus readFocus(xcb_window_t root) const;

    // Puts the keyboard focus on the window itself, at the current time.
    void takeFocus(xcb_window_t window) const;

    // Adds events to those the program gets for its window, beside the ones
    // Qt asked for; one round trip.
    void selectMoreEvents(xcb_window_t window, std::uint32_t events) const;

    // Puts the window above every other child of its parent.
    void raise(xcb_window_t window) const;
    // Asks for the window to stand at a place on the root, in the X
    // server's pixels, as a request of its own: Qt makes none for a place it
    // takes the window to be at already.
    void move(xcb_window_t window, QPoint place) const;
    // Withdraws a window as ICCCM asks a client to: unmapped, and the
    // window manager told with a synthetic UnmapNotify. No round trip.
    void withdraw(xcb_window_t window) const;

    // Maps, over everything on the screen, a window no window manager
    // manages that draws nothing, so that the screen stays as it is below
    // it; and takes it away again. No round trip.
    [[nodiscard]] xcb_window_t mapCurtain() const;
    void destroyWindow(xcb_window_t window) const;

    // Hands the server memory of the program's (fd, which it takes over)
    // as a shared-memory segment that the window's pixmaps can be made of,
    // laid out as QImage::Format_RGB32: 32 bits a pixel in the program's
    // own byte order, red, green and blue in the low three bytes, a row
    // right after the other. Returns the window's depth, or none where the
    // server cannot (no MIT-SHM 1.2 with shared pixmaps, another layout,
    // memory it cannot reach from another machine); one round trip.
    [[nodiscard]] std::optional<std::uint8_t> shareMemory(xcb_window_t window, int fd, std::uint32_t segment) const;

    void replaceProperty(xcb_window_t window, Atom property, xcb_atom_t type, std::uint8_t format, std::uint32_t count,
                         const void* data) const;
    void replaceProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
                         std::uint32_t count, const void* data) const;

    // EWMH's request to the window manager to add up to two states to a
    // mapped window: a client message to the root window, not a property
    // write, which window managers only read before the map.
    void addStates(xcb_window_t window, xcb_atom_t first, xcb_atom_t second = XCB_ATOM_NONE) const;

    // EWMH's request to make a window the active one, which also brings it
    // back from the iconic state; Qt asks it only for a mapped window.
    void askActive(xcb_window_t window) const;

    void flush() const { xcb_flush(connection_); }

    // Marks the point reached in the program's stream of requests (an X
    // request that does nothing and waits for nothing), and tells whether
    // an event was sent once the X server had gone past the mark, on to the
    // requests made after it: an event carries the number of the last
    // request the server had handled, which wraps at 2^32.
    [[nodiscard]] std::uint32_t markRequests() const { return xcb_no_operation(connection_).sequence; }
    [[nodiscard]] static constexpr bool CameAfter(std::uint32_t eventSequence, std::uint32_t mark)
    {
        return static_cast<std::int32_t>(eventSequence - mark) > 0;
    }

    // How many times the program's own code has waited for the X server's
    // answer, since the start: what the benchmark and the tests count.
    [[nodiscard]] static long RoundTrips();

    explicit Connection(xcb_connection_t* connection);

private:
    // An EWMH client message about the window, to the root window where the
    // window manager listens.
    void sendToWindowManager(xcb_window_t window, Atom type, const std::array<std::uint32_t, 5>& data) const;
    xcb_connection_t* connection_;
    std::array<xcb_atom_t, static_cast<std::size_t>(Atom::Count)> atoms_{};
    std::vector<xcb_atom_t> supported_;
    mutable std::optional<std::string> windowManagerName_;
    WithdrawalHabits withdrawalHabits_;
    TakeInHabits takeInHabits_;
    // Window and root, for the program's two windows.
    mutable std::vector<std::pair<xcb_window_t, xcb_window_t>> roots_;
};

} // namespace tesmo::x11
