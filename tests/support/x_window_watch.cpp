// SPDX-License-Identifier: MIT
#include "x_window_watch.h"

#include <QDeadlineTimer>

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// ICCCM's values of WM_STATE's first field.
constexpr quint32 kNormalState = 1;
constexpr quint32 kIconicState = 3;

} // namespace

struct XWindowWatch::Connection {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x{nullptr, &xcb_disconnect};
    xcb_window_t window = 0;
    xcb_atom_t wmState = 0;

    XWindowWatch::Change state() const
    {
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
    connection_->window = windowId.toUInt(&ok, 0);
    if (!ok) {
        error_ = QStringLiteral("no window id: %1").arg(windowId);
        return;
    }
    connection_->x.reset(xcb_connect(display.toLocal8Bit().constData(), nullptr));
    xcb_connection_t* x = connection_->x.get();
    if (xcb_connection_has_error(x)) {
        error_ = QStringLiteral("cannot connect to %1").arg(display);
        return;
    }
    const Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 8, "WM_STATE"), nullptr),
                                              &std::free);
    connection_->wmState = atom ? atom->atom : 0;
    const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Checked, so that the selection is in force once this returns.
    if (Reply<xcb_generic_error_t> failed(xcb_request_check(x, xcb_change_window_attributes_checked(
                                                                   x, connection_->window, XCB_CW_EVENT_MASK, &mask)),
                                          &std::free);
        failed)
        error_ = QStringLiteral("cannot watch window %1 (X error %2)").arg(windowId).arg(failed->error_code);
}

XWindowWatch::~XWindowWatch() = default;

std::optional<XWindowWatch::Change> XWindowWatch::next(int timeoutMs)
{
    if (!error_.isEmpty())
        return std::nullopt;
    xcb_connection_t* x = connection_->x.get();
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        for (Reply<xcb_generic_event_t> event(xcb_poll_for_event(x), &std::free); event;
             event.reset(xcb_poll_for_event(x))) {
            switch (event->response_type & 0x7F) {
            case XCB_UNMAP_NOTIFY:
                return Change::Unmapped;
            case XCB_MAP_NOTIFY:
                return Change::Mapped;
            case XCB_PROPERTY_NOTIFY:
                if (reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->atom == connection_->wmState)
                    return connection_->state();
                break;
            default:
                break;
            }
        }
        if (xcb_connection_has_error(x) || deadline.hasExpired())
            return std::nullopt;
        pollfd descriptor{xcb_get_file_descriptor(x), POLLIN, 0};
        poll(&descriptor, 1, int(deadline.remainingTime()));
    }
}
