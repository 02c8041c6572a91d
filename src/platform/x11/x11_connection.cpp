// SPDX-License-Identifier: MIT
#include "x11_connection.h"

#include <QGuiApplication>

#include <unistd.h>
#include <xcb/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

namespace tesmo::x11 {

namespace {

// In the order of Atom.
constexpr std::array<const char*, static_cast<std::size_t>(Atom::Count)> kAtomNames = {
    "_NET_SUPPORTED",
    "_NET_WM_STATE",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_SKIP_PAGER",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_ACTIVE_WINDOW",
    "_NET_CLIENT_LIST",
    "_MOTIF_WM_HINTS",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_STATE_ABOVE",
    "WM_STATE",
    "_NET_WM_STATE_DEMANDS_ATTENTION",
    "_NET_SUPPORTING_WM_CHECK",
};

// EWMH: _NET_WM_STATE client message, action "add", from an application.
constexpr std::uint32_t kNetWmStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;
// Longest property read, in 32-bit units.
constexpr std::uint32_t kLongestProperty = 4096;

// Plain counter shared by every Connection. Wait raises it, and the constructor raises it by hand
// for its batch of atoms.
long g_roundTrips = 0;

// xcb allocates replies and errors with malloc, so they must go back through free, not delete. An
// empty Owned is the normal sign of a request that got no reply.
template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply, typename Cookie>
Owned<Reply> Answer(Reply* (*get)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* connection,
                    Cookie cookie)
{
    // The null third argument means an X error on the request, such as a window that is gone, is
    // not reported separately: the caller just gets a null reply and has to test for it.
    return Owned<Reply>(get(connection, cookie, nullptr), &std::free);
}

// Every first wait for the server's answers goes through here, so that it is
// counted; answers to questions asked together with it come at no cost.
template <typename Reply, typename Cookie>
Owned<Reply> Wait(Reply* (*get)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* connection,
                  Cookie cookie)
{
    // Call this for the first answer of a batch and Answer for the rest. Using Wait for each
    // cookie would still work, but would count one round trip several times.
    ++g_roundTrips;
    return Answer(get, connection, cookie);
}

// Copies a 32-bit property out of its reply, so that the result outlives the reply's memory. Value
// has to be a 32-bit type, since the item count is worked out from its size.
template <typename Value> std::vector<Value> Values(const xcb_get_property_reply_t* reply)
{
    // A property that does not exist comes back with format 0, so it ends here like a failed
    // request: the caller sees an empty list for both.
    if (!reply || reply->format != 32)
        return {};
    const auto* first = static_cast<const Value*>(xcb_get_property_value(reply));
    // The length xcb gives is in bytes: three atoms make 12 bytes, and 12 / 4 gives back 3.
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / sizeof(Value);
    return {first, first + count};
}

// Only sends the question, without deleting the property; the answer is fetched later through the
// cookie. The server returns no data if the property has another type than the one asked for.
// Reading starts at offset 0 and stops after 4096 units, so a list is cut at 4096 entries and a
// text at 16384 bytes.
xcb_get_property_cookie_t AskProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type)
{
    return xcb_get_property(connection, 0, window, property, type, 0, kLongestProperty);
}

// Null unless the windows are on X11. A Qt built with X11 support hands out
// the X11 interface on every platform (Wayland, offscreen too); only its
// connection, null there, tells.
xcb_connection_t* QtConnection()
{
    // qGuiApp is null until the application object exists, and nativeInterface may return null as
    // well, so both are tested before the connection is asked for.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

// Fills atoms_ before anything calls atom(), then reads the supported list with one of those
// atoms. The xcb connection stays Qt's: this class keeps the pointer and never disconnects it.
Connection::Connection(xcb_connection_t* connection) : connection_(connection)
{
    // All the names at once, then all the answers: one round trip.
    std::array<xcb_intern_atom_cookie_t, kAtomNames.size()> cookies{};
    for (std::size_t i = 0; i < kAtomNames.size(); ++i)
        cookies[i] =
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    // Counted by hand because the loop below takes its answers with Answer; only the first of them
    // really has to wait.
    ++g_roundTrips;
    for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
        const auto reply = Answer(&xcb_intern_atom_reply, connection_, cookies[i]);
        // The names were asked for with only_if_exists 0, so the server creates the ones it does
        // not know. XCB_ATOM_NONE therefore stands for a request that failed, and the methods that
        // test for it skip their work.
        atoms_[i] = reply ? static_cast<xcb_atom_t>(reply->atom) : xcb_atom_t{XCB_ATOM_NONE};
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    if (screen && atom(Atom::NetSupported) != XCB_ATOM_NONE) {
        const auto reply = Wait(&xcb_get_property_reply, connection_,
                                AskProperty(connection_, screen->root, atom(Atom::NetSupported), XCB_ATOM_ATOM));
        supported_ = Values<xcb_atom_t>(reply.get());
    }
}

Connection* Connection::Get()
{
    // Lives in a function-local static, so the pointer handed out stays the same from call to
    // call, and so do the caches and habits kept behind it.
    static std::optional<Connection> connection;
    static bool asked = false;
    if (!asked) {
        if (xcb_connection_t* qt = QtConnection()) {
            connection.emplace(qt);
            asked = true;
        } else if (qGuiApp) {
            // The answer is settled only once the application exists. A call made before that
            // returns null and leaves asked false, so a later call tries again; with an
            // application that is not on X11, null is final.
            asked = true;
        }
    }
    return connection ? &*connection : nullptr;
}

const std::string& Connection::windowManagerName() const
{
    if (windowManagerName_)
        return *windowManagerName_;
    // Stored as empty before anything is asked, so that each early return below leaves a cached
    // result and a window manager without a name is not asked again.
    windowManagerName_.emplace();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    if (!screen)
        return *windowManagerName_;
    // The root's property holds the id of a window the window manager owns, and that window
    // carries the name. The second question needs the first one's answer, so the two cannot share
    // a round trip.
    const auto check = Wait(&xcb_get_property_reply, connection_,
                            AskProperty(connection_, screen->root, atom(Atom::NetSupportingWmCheck), XCB_ATOM_WINDOW));
    const std::vector<xcb_window_t> windows = Values<xcb_window_t>(check.get());
    if (windows.empty())
        return *windowManagerName_;
    const auto name = Wait(&xcb_get_property_reply, connection_,
                           AskProperty(connection_, windows.front(), atom(Atom::NetWmName), atom(Atom::Utf8String)));
    // Text has format 8 and is not null-terminated in the reply, hence the explicit length.
    if (name && name->format == 8)
        windowManagerName_->assign(static_cast<const char*>(xcb_get_property_value(name.get())),
                                   static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
    return *windowManagerName_;
}

long Connection::RoundTrips()
{
    return g_roundTrips;
}

bool Connection::supports(Atom wanted) const
{
    const xcb_atom_t a = atom(wanted);
    // An atom that could not be interned counts as unsupported without a search.
    return a != XCB_ATOM_NONE && std::find(supported_.begin(), supported_.end(), a) != supported_.end();
}

xcb_window_t Connection::rootOf(xcb_window_t window) const
{
    // A window cannot be moved to another screen's root, so an entry stays right for as long as
    // the window lives.
    const auto known =
        std::find_if(roots_.begin(), roots_.end(), [&](const auto& entry) { return entry.first == window; });
    if (known != roots_.end())
        return known->second;
    const auto reply = Wait(&xcb_get_geometry_reply, connection_, xcb_get_geometry(connection_, window));
    // A failure is not stored, so the next call for the same window asks the server again.
    if (!reply)
        return XCB_WINDOW_NONE;
    roots_.emplace_back(window, reply->root);
    return reply->root;
}

std::optional<Connection::Area> Connection::areaOnRoot(xcb_window_t window) const
{
    const xcb_window_t root = rootOf(window);
    if (root == XCB_WINDOW_NONE)
        return std::nullopt;
    const auto geometryCookie = xcb_get_geometry(connection_, window);
    // The geometry's own x and y are relative to the parent, which may be a window manager's
    // frame. Translating the window's point (0, 0) gives root coordinates instead: a window at (4,
    // 28) inside a borderless frame at (100, 50) yields (104, 78).
    const auto placeCookie = xcb_translate_coordinates(connection_, window, root, 0, 0);
    const auto geometry = Wait(&xcb_get_geometry_reply, connection_, geometryCookie);
    // Both answers are collected before either is tested; an early return between them would leave
    // the second reply waiting inside xcb.
    const auto place = Answer(&xcb_translate_coordinates_reply, connection_, placeCookie);
    if (!geometry || !place)
        return std::nullopt;
    return Area{place->dst_x, place->dst_y, geometry->width, geometry->height, geometry->border_width};
}

void Connection::selectMoreEvents(xcb_window_t window, std::uint32_t events) const
{
    const auto attributes =
        Wait(&xcb_get_window_attributes_reply, connection_, xcb_get_window_attributes(connection_, window));
    if (!attributes)
        return;
    // Setting the event mask replaces it whole, so the events already selected on this connection,
    // Qt's included, have to be merged in. With 0x8000 selected and 0x20000 wanted, 0x28000 is
    // written. The change is only queued here and leaves with a later flush or wait.
    const std::uint32_t mask = attributes->your_event_mask | events;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
}

namespace {

// Whether pixels of the window's visual and depth have the layout of
// QImage::Format_RGB32 on this server.
bool LaysOutAsRgb32(const xcb_setup_t& setup, xcb_visualid_t visual, std::uint8_t depth)
{
    // QImage::Format_RGB32 stores each pixel as a 32-bit number in the program's byte order, so a
    // server that orders image bytes the other way would show the colours swapped.
    constexpr auto kHostOrder =
        std::endian::native == std::endian::little ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
    if (setup.image_byte_order != kHostOrder)
        return false;
    // Depth alone does not fix the storage: a server may pack depth 24 into 24 bits. With 32 bits
    // a pixel and 32-bit row padding, rows have no gap between them: 5 pixels take exactly 20
    // bytes.
    const auto* formats = xcb_setup_pixmap_formats(&setup);
    const auto* formatsEnd = formats + xcb_setup_pixmap_formats_length(&setup);
    if (std::none_of(formats, formatsEnd, [depth](const xcb_format_t& f) {
            return f.depth == depth && f.bits_per_pixel == 32 && f.scanline_pad == 32;
        }))
        return false;
    // Visuals are nested by screen and depth, so all are walked until the id matches, and that
    // visual alone decides. An id found nowhere gives false.
    for (auto screens = xcb_setup_roots_iterator(&setup); screens.rem; xcb_screen_next(&screens))
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == visual)
                    return visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visuals.data->red_mask == 0xff0000 &&
                           visuals.data->green_mask == 0xff00 && visuals.data->blue_mask == 0xff;
    return false;
}

} // namespace

std::optional<std::uint8_t> Connection::shareMemory(xcb_window_t window, int fd, std::uint32_t segment) const
{
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
    if (!shm || !shm->present) {
        // This method owns fd from the moment it is called. Here it was never passed to xcb, so it
        // is closed by hand; further down, xcb closes it after sending it with the attach request.
        close(fd);
        return std::nullopt;
    }
    // All asked at once, the memory handed over on the chance: one round trip.
    const auto versionCookie = xcb_shm_query_version(connection_);
    const auto geometryCookie = xcb_get_geometry(connection_, window);
    const auto attributesCookie = xcb_get_window_attributes(connection_, window);
    // The last argument, 0, attaches the segment for writing as well as reading. The checked form
    // keeps an error for xcb_request_check below instead of letting it turn up among the events Qt
    // reads.
    const auto attachCookie = xcb_shm_attach_fd_checked(connection_, segment, fd, 0);
    const auto version = Wait(&xcb_shm_query_version_reply, connection_, versionCookie);
    const auto geometry = Answer(&xcb_get_geometry_reply, connection_, geometryCookie);
    const auto attributes = Answer(&xcb_get_window_attributes_reply, connection_, attributesCookie);
    const Owned<xcb_generic_error_t> attachError(xcb_request_check(connection_, attachCookie), &std::free);
    // A failed attach left no segment on the server, so there is nothing to detach.
    if (attachError)
        return std::nullopt;
    // The replies are tested for null first, as the later conditions read them. Version 1.1 fails
    // both halves of the version test, 1.2 passes by its minor number, and 2.0 by its major one.
    const bool usable = version && geometry && attributes && version->shared_pixmaps &&
                        version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP &&
                        (version->major_version > 1 || version->minor_version >= 2) &&
                        LaysOutAsRgb32(*xcb_get_setup(connection_), attributes->visual, geometry->depth);
    if (!usable) {
        // The attach succeeded although the segment is of no use, so the server must let go of it,
        // or it would keep the memory mapped.
        xcb_shm_detach(connection_, segment);
        return std::nullopt;
    }
    return geometry->depth;
}

void Connection::raise(xcb_window_t window) const
{
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    // With no sibling named, the mode applies to the whole stack. For a window that is not
    // override-redirect, a window manager controlling the parent receives this as a request and
    // may decide otherwise.
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(connection_);
}

void Connection::move(xcb_window_t window, QPoint place) const
{
    // The values must follow the order of the mask bits, x before y. Negative places survive the
    // cast: -10 becomes 0xFFFFFFF6, and the server reads its low 16 bits, 0xFFF6, as -10 again.
    const std::array<std::uint32_t, 2> values{static_cast<std::uint32_t>(place.x()),
                                              static_cast<std::uint32_t>(place.y())};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values.data());
    xcb_flush(connection_);
}

void Connection::withdraw(xcb_window_t window) const
{
    // Waits for the server only if the root is not cached yet. Without a root the window is still
    // unmapped, but no notice is sent.
    const xcb_window_t root = rootOf(window);
    xcb_unmap_window(connection_, window);
    if (root != XCB_WINDOW_NONE) {
        xcb_unmap_notify_event_t unmap{};
        unmap.response_type = XCB_UNMAP_NOTIFY;
        unmap.event = root;
        unmap.window = window;
        xcb_send_event(connection_, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&unmap));
    }
    xcb_flush(connection_);
}

xcb_window_t Connection::mapCurtain() const
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    if (!screen)
        return XCB_WINDOW_NONE;
    // The id is made on the client's side, so it can be returned without waiting. The caller owns
    // the window and ends it with destroyWindow.
    const xcb_window_t curtain = xcb_generate_id(connection_);
    // No background: the server paints nothing in it, the pixels below stay.
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, curtain, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    // A new window starts on top of its siblings, so mapping it is enough to cover the screen.
    // Nothing is flushed here: the requests leave with the next flush or wait on the connection.
    xcb_map_window(connection_, curtain);
    return curtain;
}

void Connection::destroyWindow(xcb_window_t window) const
{
    // Lets a caller pass on what mapCurtain returned even when it found no screen.
    if (window == XCB_WINDOW_NONE)
        return;
    xcb_destroy_window(connection_, window);
    xcb_flush(connection_);
}

std::vector<xcb_atom_t> Connection::readAtoms(xcb_window_t window, Atom property) const
{
    const auto reply =
        Wait(&xcb_get_property_reply, connection_, AskProperty(connection_, window, atom(property), XCB_ATOM_ATOM));
    return Values<xcb_atom_t>(reply.get());
}

std::optional<std::uint32_t> Connection::readWmState(xcb_window_t window) const
{
    const xcb_atom_t wmState = atom(Atom::WmState);
    if (wmState == XCB_ATOM_NONE)
        return std::nullopt;
    // The property's type is the same atom as its name, so wmState is passed twice. Its first
    // value is the state; anything after it is ignored.
    const auto reply = Wait(&xcb_get_property_reply, connection_, AskProperty(connection_, window, wmState, wmState));
    const std::vector<std::uint32_t> values = Values<std::uint32_t>(reply.get());
    if (values.empty())
        return std::nullopt;
    return values.front();
}

Connection::WindowLists Connection::readWindows(xcb_window_t window, Atom single, Atom list) const
{
    // Both questions go out before the first answer is waited for.
    const auto firstCookie = AskProperty(connection_, window, atom(single), XCB_ATOM_WINDOW);
    const auto listCookie = AskProperty(connection_, window, atom(list), XCB_ATOM_WINDOW);
    const auto firstReply = Wait(&xcb_get_property_reply, connection_, firstCookie);
    const auto listReply = Answer(&xcb_get_property_reply, connection_, listCookie);
    WindowLists lists;
    const std::vector<xcb_window_t> first = Values<xcb_window_t>(firstReply.get());
    // An absent or empty property leaves the XCB_WINDOW_NONE that WindowLists starts with.
    if (!first.empty())
        lists.first = first.front();
    lists.list = Values<xcb_window_t>(listReply.get());
    return lists;
}

Connection::Focus Connection::readFocus(xcb_window_t root) const
{
    const auto inputCookie = xcb_get_input_focus(connection_);
    const auto activeCookie = AskProperty(connection_, root, atom(Atom::NetActiveWindow), XCB_ATOM_WINDOW);
    const auto input = Wait(&xcb_get_input_focus_reply, connection_, inputCookie);
    const auto active = Answer(&xcb_get_property_reply, connection_, activeCookie);
    Focus focus;
    // Besides a window id, the server may report the special values 0 (no focus) or 1 (focus
    // follows the pointer's root), so this is not always a window that can be asked about.
    if (input)
        focus.input = input->focus;
    const std::vector<xcb_window_t> named = Values<xcb_window_t>(active.get());
    if (!named.empty())
        focus.active = named.front();
    return focus;
}

bool Connection::appendMissing(std::vector<xcb_atom_t>& atoms, std::initializer_list<Atom> wanted) const
{
    const std::size_t held = atoms.size();
    for (const Atom one : wanted) {
        const xcb_atom_t value = atom(one);
        // Searching the growing list also catches repeats among the wanted atoms: {A} with A, B, B
        // wanted becomes {A, B}. Atoms that failed to intern are left out, and existing entries
        // keep their order.
        if (value != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), value) == atoms.end())
            atoms.push_back(value);
    }
    return atoms.size() != held;
}

void Connection::takeFocus(xcb_window_t window) const
{
    // Goes straight to the server, not through the window manager. The window has to be viewable
    // or the server answers with an error; if it later stops being so, the focus falls back to its
    // nearest viewable ancestor.
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

void Connection::replaceProperty(xcb_window_t window, Atom property, xcb_atom_t type, std::uint8_t format,
                                 std::uint32_t count, const void* data) const
{
    // Atom is a scoped enum and does not convert to xcb_atom_t, so the looked-up value selects the
    // other overload and this cannot call itself.
    replaceProperty(window, atom(property), type, format, count, data);
}

void Connection::replaceProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
                                 std::uint32_t count, const void* data) const
{
    // A failed atom makes the write a silent no-op. Otherwise count is in units of format, not
    // bytes: format 32 with count 2 reads 8 bytes from data. The request is queued and not
    // flushed.
    if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE)
        return;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, format, count, data);
}

void Connection::askActive(xcb_window_t window) const
{
    // In this message the source comes first, then the time, then the sender's own active window,
    // with 0 for none.
    sendToWindowManager(window, Atom::NetActiveWindow, {kSourceApplication, XCB_CURRENT_TIME, 0, 0, 0});
}

void Connection::addStates(xcb_window_t window, xcb_atom_t first, xcb_atom_t second) const
{
    // Here the source sits in the fourth slot, not the first. A second state of XCB_ATOM_NONE is
    // 0, which the message takes as no second state.
    sendToWindowManager(window, Atom::NetWmState, {kNetWmStateAdd, first, second, kSourceApplication, 0});
}

void Connection::sendToWindowManager(xcb_window_t window, Atom type, const std::array<std::uint32_t, 5>& data) const
{
    const xcb_window_t root = rootOf(window);
    // With no root or no atom the request is dropped without a word to the caller; success is not
    // reported either, as the window manager is free to ignore it.
    if (root == XCB_WINDOW_NONE || atom(type) == XCB_ATOM_NONE)
        return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    // The window the message is about, not the one it is sent to: that is the root, in the call
    // below.
    message.window = window;
    message.type = atom(type);
    std::copy(data.begin(), data.end(), message.data.data32);
    // The two masks pick the clients listening on the root for changes to its children, which is
    // how a window manager, the holder of the redirect mask, receives it.
    xcb_send_event(connection_, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

} // namespace tesmo::x11
