// SPDX-License-Identifier: MIT
#include "x_window_watch.h"

#include <QDeadlineTimer>

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

// xcb hands replies, events and errors over as malloc'd memory that the caller frees; a null one
// means there was no reply, event or error.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// ICCCM's values of WM_STATE's first field.
constexpr quint32 kNormalState = 1;
constexpr quint32 kIconicState = 3;

} // namespace

// What the watch knows between two calls of next(): the window followed now, the values its events
// are compared with, and the changes found by asking the server rather than by reading an event.
struct XWindowWatch::Connection {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x{nullptr, &xcb_disconnect};
    xcb_window_t window = 0;
    xcb_window_t root = 0;
    xcb_atom_t wmState = 0;
    // The bits of a window's id that name its client.
    quint32 clientMask = 0;
    // Set once the window's DestroyNotify is read and cleared by replaceBy(); a created window is
    // considered only while it is set.
    bool destroyed = false;
    std::deque<XWindowWatch::Change> pending;

    // False if the server refuses, as it does for a window that is already gone.
    bool select(xcb_window_t target) const
    {
        const quint32 mask =
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;
        // Checked, so that the selection is in force once this returns.
        const Reply<xcb_generic_error_t> failed(
            xcb_request_check(x.get(), xcb_change_window_attributes_checked(x.get(), target, XCB_CW_EVENT_MASK, &mask)),
            &std::free);
        return !failed;
    }

    // The window the destroyed one's client made next, from its events on
    // as from what it already is.
    void replaceBy(xcb_window_t next)
    {
        // Set first, because state() and focused() below ask about this member.
        window = next;
        destroyed = false;
        pending.push_back(Change::Replaced);
        if (!select(next))
            return;
        // Asked after the selection, so a map too late for this answer still arrives as an event.
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), next), nullptr), &std::free);
        if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED)
            pending.push_back(Change::Mapped);
        // A window without WM_STATE reads as Withdrawn, which is no news for a new one.
        if (const Change now = state(); now != Change::Withdrawn)
            pending.push_back(now);
        if (focused())
            pending.push_back(Change::Focused);
    }

    bool focused() const
    {
        const Reply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr), &std::free);
        return focus && focus->focus == window;
    }

    XWindowWatch::Change state() const
    {
        // Reads two 32-bit units without deleting the property; a property of another type comes
        // back with length 0 and so counts as Withdrawn below.
        const Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(x.get(), xcb_get_property(x.get(), 0, window, wmState, wmState, 0, 2), nullptr),
            &std::free);
        if (!reply || xcb_get_property_value_length(reply.get()) < int(sizeof(quint32)))
            return Change::Withdrawn;
        quint32 value = 0;
        std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
        return value == kNormalState ? Change::Normal : value == kIconicState ? Change::Iconic : Change::Withdrawn;
    }
};

XWindowWatch::XWindowWatch(const QString& display, const QString& windowId)
    : connection_(std::make_unique<Connection>())
{
    bool ok = false;
    // Base 0 takes the prefix's word for it: 0x1400003 and 20971523 are the same window.
    connection_->window = windowId.toUInt(&ok, 0);
    if (!ok) {
        error_ = QStringLiteral("no window id: %1").arg(windowId);
        return;
    }
    // xcb_connect returns an object even when it fails, so the error is asked of the connection,
    // not told by a null pointer.
    connection_->x.reset(xcb_connect(display.toLocal8Bit().constData(), nullptr));
    xcb_connection_t* x = connection_->x.get();
    if (xcb_connection_has_error(x)) {
        error_ = QStringLiteral("cannot connect to %1").arg(display);
        return;
    }
    // The 0 has the server create the atom if no window manager has yet, so that a later WM_STATE
    // can be recognised.
    const Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 8, "WM_STATE"), nullptr),
                                              &std::free);
    connection_->wmState = atom ? atom->atom : 0;
    const xcb_setup_t* setup = xcb_get_setup(x);
    // With a resource_id_mask of 0x1fffff the client mask is 0xffe00000: windows 0x400005 and
    // 0x400010 both give 0x400000, hence one client.
    connection_->clientMask = ~setup->resource_id_mask;
    connection_->root = xcb_setup_roots_iterator(setup).data->root;
    // A window made later is seen on the root.
    const quint32 rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Unchecked, but the server handles requests in order, so the checked one in select() finds
    // this in force.
    xcb_change_window_attributes(x, connection_->root, XCB_CW_EVENT_MASK, &rootMask);
    if (!connection_->select(connection_->window))
        error_ = QStringLiteral("cannot watch window %1").arg(windowId);
    else if (connection_->focused())
        connection_->pending.push_back(Change::Focused);
}

// Defined here, where Connection is complete, as the unique_ptr needs to delete it.
XWindowWatch::~XWindowWatch() = default;

// Serves queued changes first, then reads events up to the first that counts; the rest stay in
// xcb's queue for the next call.
std::optional<XWindowWatch::Change> XWindowWatch::next(int timeoutMs)
{
    if (!error_.isEmpty())
        return std::nullopt;
    xcb_connection_t* x = connection_->x.get();
    // A timeout of -1 never expires, and poll() below then waits without limit too.
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        if (!connection_->pending.empty()) {
            const Change change = connection_->pending.front();
            connection_->pending.pop_front();
            return change;
        }
        for (Reply<xcb_generic_event_t> event(xcb_poll_for_event(x), &std::free); event;
             event.reset(xcb_poll_for_event(x))) {
            // The top bit only marks an event sent by another client; without the mask such events
            // would match no case.
            switch (event->response_type & 0x7F) {
            case XCB_UNMAP_NOTIFY:
                // The selection on the root reports top-level windows as well, with the root as
                // event; comparing that field keeps one unmap from counting twice.
                if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event.get())->event == connection_->window)
                    return Change::Unmapped;
                break;
            case XCB_MAP_NOTIFY:
                if (reinterpret_cast<const xcb_map_notify_event_t*>(event.get())->event == connection_->window)
                    return Change::Mapped;
                break;
            case XCB_FOCUS_IN:
            case XCB_FOCUS_OUT:
                // The focus on the window itself, not on the root under the
                // pointer, nor a grab's passing change.
                if (const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event.get());
                    focus->event == connection_->window && focus->detail != XCB_NOTIFY_DETAIL_POINTER &&
                    focus->detail != XCB_NOTIFY_DETAIL_INFERIOR &&
                    (focus->mode == XCB_NOTIFY_MODE_NORMAL || focus->mode == XCB_NOTIFY_MODE_WHILE_GRABBED))
                    return (event->response_type & 0x7F) == XCB_FOCUS_IN ? Change::Focused : Change::Unfocused;
                break;
            case XCB_DESTROY_NOTIFY:
                // Not reported as a change itself: the caller hears of it as Replaced, once a
                // successor is created.
                if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->event == connection_->window)
                    connection_->destroyed = true;
                break;
            case XCB_CREATE_NOTIFY:
                // The destroyed window's id is still in place and supplies the client bits;
                // override-redirect windows, such as menus and tooltips, are passed over.
                if (const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event.get());
                    connection_->destroyed && created->parent == connection_->root && !created->override_redirect &&
                    (created->window & connection_->clientMask) == (connection_->window & connection_->clientMask)) {
                    connection_->replaceBy(created->window);
                    // Goes round again to return the Replaced just queued, within what is left of
                    // the caller's time.
                    return next(int(deadline.remainingTime()));
                }
                break;
            case XCB_PROPERTY_NOTIFY:
                // The event carries no value, so the state is asked of the server; a deleted
                // property gives Withdrawn.
                if (const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                    property->window == connection_->window && property->atom == connection_->wmState)
                    return connection_->state();
                break;
            default:
                break;
            }
        }
        // Tested after the queue is drained, so even a timeout of 0 returns a change that has
        // already arrived.
        if (xcb_connection_has_error(x) || deadline.hasExpired())
            return std::nullopt;
        // The result is not needed: after data, a timeout or a signal, the loop looks at the
        // events and the deadline again.
        pollfd descriptor{xcb_get_file_descriptor(x), POLLIN, 0};
        poll(&descriptor, 1, int(deadline.remainingTime()));
    }
}
