// SPDX-License-Identifier: MIT
// A compositor that stops answering must end the program, not freeze it:
// the program's round trip on a connection whose far end never reads gives
// up with DisplayLostError once its bound has passed.

#include "core/fatal_error.h"
#include "platform/wayland/wayland_connection.h"

#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kBound{300};

} // namespace

class WaylandWaitBound : public QObject {
    Q_OBJECT

private slots:
    void silentCompositorEndsTheWait();
};

void WaylandWaitBound::silentCompositorEndsTheWait()
{
    int ends[2] = {-1, -1};
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // The compositor's end stays open and is never read.
    const auto closeCompositorEnd = qScopeGuard([&] { close(ends[1]); });
    wl_display* display = wl_display_connect_to_fd(ends[0]);
    QVERIFY(display);
    const auto disconnect = qScopeGuard([&] { wl_display_disconnect(display); });
    wl_event_queue* queue = wl_display_create_queue(display);
    QVERIFY(queue);
    const auto destroyQueue = qScopeGuard([&] { wl_event_queue_destroy(queue); });

    bool lost = false;
    try {
        tesmo::wayland::Roundtrip(display, queue, kBound);
    } catch (const tesmo::DisplayLostError& error) {
        lost = true;
        QVERIFY2(QByteArray(error.what()).contains("did not answer"), error.what());
    }
    QVERIFY(lost);
}

QTEST_GUILESS_MAIN(WaylandWaitBound)
#include "tst_wayland_wait_bound.moc"
