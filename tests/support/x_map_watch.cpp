// SPDX-License-Identifier: MIT
#include "x_map_watch.h"

#include <QElapsedTimer>

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A bound on the watch reading its own marker, which it does at once unless
// something is badly wrong.
constexpr int kMarkerWaitMs = 10000;

} // namespace

struct XMapWatch::State {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x{nullptr, &xcb_disconnect};
    QString error;
    int wake[2] = {-1, -1};
    std::thread thread;

    std::mutex mutex;
    // Every window made since the start, and whether it is mapped.
    std::map<xcb_window_t, bool> mapped;
    quint32 idMask = 0;
    std::optional<quint32> base;
    int shown = 0;
    QElapsedTimer clock;
    // Since when none is shown, while a gap is open; the gaps so far.
    std::optional<qint64> gapSince;
    Gaps gaps;
    xcb_window_t root = 0;
    xcb_window_t marker = 0;
    bool markerSeen = false;
    xcb_atom_t protocols = 0;
    xcb_atom_t ping = 0;
    // The last ping's stamp, and whether it was answered: a window manager
    // pings the program too (icewm, at a close request).
    quint32 pingStamp = 0;
    bool answered = false;
    std::condition_variable seen;

    bool ours(xcb_window_t window) const { return base && (window & ~idMask) == *base; }

    // Called with the mutex held, whenever a window's map state may change.
    void setMapped(xcb_window_t window, bool now, const char* how = "")
    {
        bool& was = mapped[window];
        if (was == now)
            return;
        was = now;
        if (!ours(window))
            return;
        gaps.changes += QStringLiteral("%1 ms 0x%2 %3%4; ")
                            .arg(double(clock.nsecsElapsed()) / 1e6, 0, 'f', 1)
                            .arg(window, 0, 16)
                            .arg(QLatin1String(now ? "mapped" : "unmapped"), QLatin1String(how));
        shown += now ? 1 : -1;
        if (shown == 0) {
            gapSince = clock.nsecsElapsed();
        } else if (shown == 1 && gapSince) {
            closeGap();
            gapSince.reset();
        }
    }

    void closeGap()
    {
        const double ms = double(clock.nsecsElapsed() - *gapSince) / 1e6;
        ++gaps.count;
        gaps.longestMs = std::max(gaps.longestMs, ms);
    }

    void recount()
    {
        shown = 0;
        for (const auto& [window, isMapped] : mapped)
            shown += ours(window) && isMapped ? 1 : 0;
    }

    void handle(const xcb_generic_event_t& event)
    {
        // A client's answer to a ping comes to the root as a message.
        if ((event.response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
            if (message.type == protocols && message.format == 32 && message.data.data32[0] == ping) {
                const std::lock_guard lock(mutex);
                if (message.data.data32[1] == pingStamp) {
                    answered = true;
                    seen.notify_all();
                }
            }
            return;
        }
        // What clients send one another (ICCCM's synthetic unmap on a
        // withdrawal, say) tells nothing the server's own events do not.
        if (event.response_type & 0x80)
            return;
        xcb_connection_t* c = x.get();
        switch (event.response_type) {
        case XCB_CREATE_NOTIFY: {
            const auto& created = reinterpret_cast<const xcb_create_notify_event_t&>(event);
            {
                const std::lock_guard lock(mutex);
                if (created.window == marker) {
                    markerSeen = true;
                    seen.notify_all();
                    break;
                }
            }
            const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, created.window, XCB_CW_EVENT_MASK, &mask);
            // Mapped before the selection took hold: the reply says so.
            const Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, created.window), nullptr), &std::free);
            const std::lock_guard lock(mutex);
            mapped.emplace(created.window, false);
            if (attributes)
                setMapped(created.window, attributes->map_state != XCB_MAP_STATE_UNMAPPED, " when first seen");
            break;
        }
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY: {
            // The three events begin alike: the event's window, then the window.
            const xcb_window_t window = reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window;
            const std::lock_guard lock(mutex);
            if (mapped.count(window))
                setMapped(window, event.response_type == XCB_MAP_NOTIFY);
            break;
        }
        default:
            break;
        }
    }

    void run()
    {
        xcb_connection_t* c = x.get();
        pollfd descriptors[] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake[0], POLLIN, 0}};
        while (!xcb_connection_has_error(c)) {
            for (Reply<xcb_generic_event_t> event(xcb_poll_for_event(c), &std::free); event;
                 event.reset(xcb_poll_for_event(c)))
                handle(*event);
            if (poll(descriptors, 2, -1) < 0 || descriptors[1].revents != 0)
                return;
        }
    }
};

XMapWatch::XMapWatch(const QString& display) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.clock.start();
    s.x.reset(xcb_connect(display.toLocal8Bit().constData(), nullptr));
    xcb_connection_t* c = s.x.get();
    if (xcb_connection_has_error(c)) {
        s.error = QStringLiteral("cannot connect to %1").arg(display);
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    s.idMask = setup->resource_id_mask;
    s.root = xcb_setup_roots_iterator(setup).data->root;
    // Structure notify too: Qt sends its answer to a ping with that mask.
    const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (const Reply<xcb_generic_error_t> failed(
            xcb_request_check(c, xcb_change_window_attributes_checked(c, s.root, XCB_CW_EVENT_MASK, &mask)),
            &std::free);
        failed) {
        s.error = QStringLiteral("cannot watch the root window (X error %1)").arg(failed->error_code);
        return;
    }
    const auto intern = [c](const char* name) {
        const Reply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    };
    s.protocols = intern("WM_PROTOCOLS");
    s.ping = intern("_NET_WM_PING");
    if (pipe(s.wake) != 0) {
        s.error = QStringLiteral("no pipe");
        return;
    }
    s.thread = std::thread([&s] { s.run(); });
}

XMapWatch::~XMapWatch()
{
    State& s = *state_;
    if (s.thread.joinable()) {
        const char stop = 0;
        [[maybe_unused]] const auto written = write(s.wake[1], &stop, 1);
        s.thread.join();
    }
    for (const int end : s.wake) {
        if (end >= 0)
            close(end);
    }
}

QString XMapWatch::error() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->error;
}

void XMapWatch::follow(const QString& windowId)
{
    bool ok = false;
    const quint32 id = windowId.toUInt(&ok, 0);
    State& s = *state_;
    const std::lock_guard lock(s.mutex);
    s.base = id & ~s.idMask;
    s.recount();
}

bool XMapWatch::ping(const QString& windowId, int timeoutMs)
{
    State& s = *state_;
    bool ok = false;
    const xcb_window_t window = windowId.toUInt(&ok, 0);
    if (!ok || !s.thread.joinable())
        return false;
    quint32 stamp = 0;
    {
        const std::lock_guard lock(s.mutex);
        stamp = ++s.pingStamp;
        s.answered = false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = s.protocols;
    message.data.data32[0] = s.ping;
    message.data.data32[1] = stamp;
    message.data.data32[2] = window;
    xcb_send_event(s.x.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(s.x.get());
    std::unique_lock lock(s.mutex);
    return s.seen.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&s] { return s.answered; });
}

XMapWatch::Gaps XMapWatch::takeGaps()
{
    State& s = *state_;
    // A round trip of the watch's own, so that every event the X server
    // sent before now has been read: whatever the thread reads next is later.
    // A window of the watch's own is the marker: once the thread has read
    // its creation, it has read every event the X server sent before it.
    xcb_connection_t* c = s.x.get();
    const xcb_window_t marker = xcb_generate_id(c);
    {
        const std::lock_guard lock(s.mutex);
        s.marker = marker;
        s.markerSeen = false;
    }
    xcb_create_window(c, 0, marker, s.root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                      nullptr);
    xcb_flush(c);
    std::unique_lock lock(s.mutex);
    if (!s.seen.wait_for(lock, std::chrono::milliseconds(kMarkerWaitMs), [&s] { return s.markerSeen; }))
        s.error = QStringLiteral("the watch did not see its own window within %1 ms").arg(kMarkerWaitMs);
    xcb_destroy_window(c, marker);
    xcb_flush(c);
    Gaps taken = s.gaps;
    if (s.gapSince) {
        const double ms = double(s.clock.nsecsElapsed() - *s.gapSince) / 1e6;
        ++taken.count;
        taken.longestMs = std::max(taken.longestMs, ms);
        s.gapSince = s.clock.nsecsElapsed();
    }
    s.gaps = {};
    return taken;
}
