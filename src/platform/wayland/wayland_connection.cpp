// SPDX-License-Identifier: MIT
#include "wayland_connection.h"

#include "window_manager_workarounds.h"

#include "core/fatal_error.h"
#include "platform/screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>

#include "fractional-scale-v1-client-protocol.h"
#include "gtk-shell-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

namespace tesmo::wayland {

namespace {

// Qt 6.5 and later make a wp_fractional_scale_v1 of their own for every
// window surface, and a second one for the same surface is a protocol error
// that ends the program; Qt 6.4 makes none, and there the program asks the
// compositor itself.
constexpr bool kQtAsksForFractionalScale = QT_VERSION >= QT_VERSION_CHECK(6, 5, 0);

// How long the compositor may take to answer one round trip; far beyond
// what a busy one takes, and short enough not to look like a frozen screen.
constexpr std::chrono::milliseconds kRoundtripBound{10000};
// The wait is cut into slices, so that a reply read meanwhile by Qt's own
// event thread is seen even though the connection's socket stays quiet.
constexpr std::chrono::milliseconds kPollSlice{50};

// The new object lands on the registry's queue. The version must not exceed the one the compositor
// offered, so callers pass either 1 or the smaller of the offer and their own limit.
template <typename T> T* Bind(wl_registry* registry, uint32_t name, const wl_interface& interface, uint32_t version)
{
    return static_cast<T*>(wl_registry_bind(registry, name, &interface, version));
}

QString FromUtf8(const char* text)
{
    return QString::fromUtf8(text ? text : "");
}

// The data pointer is the Connection that open() registered, so globals are handled only while
// that connection's queue is being dispatched.
void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    static_cast<Connection*>(data)->added(registry, name, interface, version);
}

void OnGlobalRemoved(void* data, wl_registry*, uint32_t name)
{
    static_cast<Connection*>(data)->removed(name);
}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemoved};

// The entries must stay in the protocol's event order. Events of no interest still need an empty
// function, because libwayland aborts on a null entry when its event arrives.
const wl_output_listener kOutputListener = {
    // geometry
    [](void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t transform) { static_cast<Output*>(data)->transform = transform; },
    // mode
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
        // A compositor may list several modes for an output; only the one flagged as current is
        // kept.
        if (flags & WL_OUTPUT_MODE_CURRENT)
            static_cast<Output*>(data)->mode = QSize(width, height);
    },
    // done
    [](void*, wl_output*) {},
    // scale: whole numbers only, and rounded up at fractional scales
    [](void*, wl_output*, int32_t) {},
    // name
    [](void* data, wl_output*, const char* name) {
        // The name from xdg-output wins whichever arrives first: this event fills only an empty
        // name, while the xdg-output listener overwrites what is there.
        auto& output = *static_cast<Output*>(data);
        if (output.outputName.isEmpty())
            output.outputName = FromUtf8(name);
    },
    // description
    [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener kXdgOutputListener = {
    // logical_position
    [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        static_cast<Output*>(data)->logicalPosition = QPoint(x, y);
    },
    // logical_size
    [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
        static_cast<Output*>(data)->logicalSize = QSize(width, height);
    },
    // done
    [](void*, zxdg_output_v1*) {},
    // name, the one Qt gives the screen
    [](void* data, zxdg_output_v1*, const char* name) { static_cast<Output*>(data)->outputName = FromUtf8(name); },
    // description
    [](void*, zxdg_output_v1*, const char*) {},
};

// The data pointer is the local variable in preferredScale(), not a Connection or an Output.
const wp_fractional_scale_v1_listener kFractionalScaleListener = {
    // preferred_scale
    [](void* data, wp_fractional_scale_v1*, uint32_t scale) { *static_cast<uint32_t*>(data) = scale; },
};

const wl_callback_listener kDoneListener = {
    [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; },
};

// Nothing is bound here: the announcement alone tells AwaitOutput() that an output exists.
const wl_registry_listener kOutputSeenListener = {
    // global
    [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
        if (std::strcmp(interface, wl_output_interface.name) == 0)
            *static_cast<bool*>(data) = true;
    },
    // global_remove
    [](void*, wl_registry*, uint32_t) {},
};

using Clock = std::chrono::steady_clock;

// Dispatches the queue until done is set, reading the display meanwhile;
// false once the deadline has passed without it. Qt's own event thread may
// read the same socket meanwhile.
bool DispatchUntil(wl_display* display, wl_event_queue* queue, Clock::time_point deadline, const bool& done)
{
    // Each pass dispatches what is queued, tests done, and only then gets ready to read and waits.
    // Testing done before the deadline means that an answer already read still counts when the
    // time is up.
    for (;;) {
        if (wl_display_dispatch_queue_pending(display, queue) < 0)
            throw DisplayLostError("the connection to the Wayland compositor broke");
        if (done)
            return true;
        // Events for the queue that were read meanwhile are dispatched first.
        if (wl_display_prepare_read_queue(display, queue) != 0)
            continue;
        // Requests are only buffered until now; without the flush the compositor might never see
        // the one whose answer is awaited.
        wl_display_flush(display);
        // The cast drops fractions, so with 0.6 ms left the count is 0 and the wait ends.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            // A successful prepare_read must be paired with a read or a cancel on every path, or
            // another thread reading the same display would block waiting for this one.
            wl_display_cancel_read(display);
            return false;
        }
        // With 120 ms left and no traffic the polls last about 50, 50 and 20 ms. A timeout and an
        // interrupted poll both cancel the read and go round again.
        pollfd socket{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&socket, 1, static_cast<int>(std::min(left, kPollSlice).count())) > 0) {
            // This only sorts events into their queues; the listeners run in the dispatch at the
            // top of the next pass.
            if (wl_display_read_events(display) < 0)
                throw DisplayLostError("the connection to the Wayland compositor broke");
        } else {
            wl_display_cancel_read(display);
        }
    }
}

} // namespace

// The version tested is the one bound in added(), at most 4, which can be lower than what the
// compositor offers.
void ReleaseOutput(wl_output* output)
{
    // Before version 3 an output can only be forgotten, not released.
    if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output);
    else
        wl_output_destroy(output);
}

void DestroyRegistry(wl_registry* registry)
{
    wl_registry_destroy(registry);
}

void DestroyCompositor(wl_compositor* compositor)
{
    wl_compositor_destroy(compositor);
}

void DestroySubcompositor(wl_subcompositor* subcompositor)
{
    wl_subcompositor_destroy(subcompositor);
}

void DestroyShm(wl_shm* shm)
{
    wl_shm_destroy(shm);
}

void DestroyGtkShell(gtk_shell1* shell)
{
    gtk_shell1_destroy(shell);
}

void DestroyCallback(wl_callback* callback)
{
    wl_callback_destroy(callback);
}

// Frees the wrapper alone. The display it wraps belongs to Qt and stays connected.
void DestroyWrapper(wl_display* wrapper)
{
    wl_proxy_wrapper_destroy(wrapper);
}

void DestroyViewporter(wp_viewporter* viewporter)
{
    wp_viewporter_destroy(viewporter);
}

void DestroyFractionalScale(wp_fractional_scale_manager_v1* manager)
{
    wp_fractional_scale_manager_v1_destroy(manager);
}

void DestroyXdgOutputs(zxdg_output_manager_v1* manager)
{
    zxdg_output_manager_v1_destroy(manager);
}

void DestroyXdgOutput(zxdg_output_v1* output)
{
    zxdg_output_v1_destroy(output);
}

// The surface remains Qt's, so callers must not destroy it, and they have to be ready for null.
wl_surface* SurfaceOf(QWindow& window)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", &window)) : nullptr;
}

// All holders share one connection, which closes when the last of them lets go; a later call then
// opens a new one. A failed attempt is not remembered, so the next call tries again.
std::shared_ptr<Connection> Connection::Open()
{
    // A weak pointer, so that this static does not itself keep the connection alive.
    static std::weak_ptr<Connection> shared;
    if (std::shared_ptr<Connection> open = shared.lock())
        return open;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display)
        return nullptr;
    auto connection = std::make_shared<Connection>();
    if (!connection->open(display))
        return nullptr;
    shared = connection;
    return connection;
}

Connection::~Connection()
{
    // The outputs go first, while their queue still exists, and the flush sends their release
    // requests. Without a queue, open() never got far enough to bind anything.
    if (queue_) {
        outputs_.clear();
        flush();
    }
}

bool Connection::open(wl_display* display)
{
    display_ = display;
    queue_.reset(wl_display_create_queue(display));
    if (!queue_)
        return false;
    // A wrapper puts the registry, and all that is bound from it, on the
    // program's own queue.
    wrapper_.reset(static_cast<wl_display*>(wl_proxy_create_wrapper(display)));
    if (!wrapper_)
        return false;
    // A proxy takes its queue from its parent when it is created, so this must come before the
    // registry is made; otherwise its events would go to the display's default queue.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_.get()), queue_.get());
    registry_.reset(wl_display_get_registry(wrapper_.get()));
    if (!registry_)
        return false;
    // The listener has to be in place before the first dispatch, since libwayland drops events for
    // an object that has none.
    wl_registry_add_listener(registry_.get(), &kRegistryListener, this);
    // The globals; then what the outputs say about themselves.
    roundtrip();
    // An output announced before the xdg-output manager got no xdg-output in added(); this catches
    // up on those, and describe() skips the rest.
    for (const auto& output : outputs_)
        describe(*output);
    // The outputs were bound while the first round trip was being dispatched, so their events can
    // follow its answer and need a second one.
    roundtrip();
    // These four are required. The fractional scale manager, the xdg-output manager and the GTK
    // shell may be absent, and their pointers then stay null.
    return compositor_ && subcompositor_ && shm_ && viewporter_;
}

// Runs for each global present at the start and again for later ones, such as a monitor plugged
// in, whenever the queue is dispatched.
void Connection::added(wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    const std::string_view offered(interface);
    if (offered == wl_compositor_interface.name) {
        // Version 4 has damage in buffer coordinates.
        compositor_.reset(Bind<wl_compositor>(registry, name, wl_compositor_interface, std::min(version, 4U)));
    } else if (offered == wl_subcompositor_interface.name) {
        subcompositor_.reset(Bind<wl_subcompositor>(registry, name, wl_subcompositor_interface, 1));
    } else if (offered == wl_shm_interface.name) {
        shm_.reset(Bind<wl_shm>(registry, name, wl_shm_interface, 1));
    } else if (offered == wp_viewporter_interface.name) {
        viewporter_.reset(Bind<wp_viewporter>(registry, name, wp_viewporter_interface, 1));
    } else if (offered == wp_fractional_scale_manager_v1_interface.name) {
        // With a Qt that asks for itself the manager stays null, and preferredScale() then returns
        // 0.
        if (!kQtAsksForFractionalScale)
            fractionalScale_.reset(
                Bind<wp_fractional_scale_manager_v1>(registry, name, wp_fractional_scale_manager_v1_interface, 1));
    } else if (offered == zxdg_output_manager_v1_interface.name) {
        // Version 2 names the outputs.
        xdgOutputs_.reset(
            Bind<zxdg_output_manager_v1>(registry, name, zxdg_output_manager_v1_interface, std::min(version, 3U)));
    } else if (offered == gtk_shell1_interface.name) {
        gtkShell_.reset(Bind<gtk_shell1>(registry, name, gtk_shell1_interface, 1));
    } else if (offered == wl_output_interface.name) {
        // Allocated on its own because the listeners keep its address, which must not move when
        // the vector grows.
        auto output = std::make_unique<Output>();
        // The registry's number for the global, by which removed() finds it; it is unrelated to
        // outputName, the text matched against the screen's name.
        output->name = name;
        output->output.reset(Bind<wl_output>(registry, name, wl_output_interface, std::min(version, 4U)));
        wl_output_add_listener(output->output.get(), &kOutputListener, output.get());
        describe(*output);
        outputs_.push_back(std::move(output));
    }
}

void Connection::removed(uint32_t name)
{
    // An output unplugged is never matched to a screen again.
    std::erase_if(outputs_, [&](const auto& output) { return output->name == name; });
}

// May be called repeatedly: it does nothing until the manager is bound, and nothing for an output
// that already has its xdg-output.
void Connection::describe(Output& output) const
{
    if (xdgOutputs_ && !output.xdgOutput) {
        output.xdgOutput.reset(zxdg_output_manager_v1_get_xdg_output(xdgOutputs_.get(), output.output.get()));
        zxdg_output_v1_add_listener(output.xdgOutput.get(), &kXdgOutputListener, &output);
    }
}

void Connection::flush() const
{
    wl_display_flush(display_);
}

// Runs listeners for events already read from the socket; it neither reads nor waits.
void Connection::dispatchPending() const
{
    wl_display_dispatch_queue_pending(display_, queue_.get());
}

void Connection::roundtrip() const
{
    Roundtrip(display_, queue_.get(), kRoundtripBound);
}

// The compositor answers requests in order, so once the sync is answered, the events it sent for
// earlier requests have arrived too. Other listeners on this queue also run during the wait.
// Throws DisplayLostError on a broken connection or when the bound passes.
void Roundtrip(wl_display* display, wl_event_queue* queue, std::chrono::milliseconds bound)
{
    const Owned<wl_display, DestroyWrapper> wrapper(static_cast<wl_display*>(wl_proxy_create_wrapper(display)));
    if (!wrapper)
        throw DisplayLostError("the connection to the Wayland compositor broke");
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper.get()), queue);
    // Declared before the callback, so it outlives it: if the wait throws, the callback is
    // destroyed first and no late answer can write here.
    bool done = false;
    const Owned<wl_callback, wl_callback_destroy> sync(wl_display_sync(wrapper.get()));
    wl_callback_add_listener(sync.get(), &kDoneListener, &done);
    if (!DispatchUntil(display, queue, Clock::now() + bound, done))
        throw DisplayLostError("the Wayland compositor did not answer within " + std::to_string(bound.count()) + " ms");
}

// True once an output is announced, or at once when there is no Wayland display to wait for; false
// when the time runs out.
bool AwaitOutput(std::chrono::milliseconds bound)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display)
        return true;
    const Clock::time_point deadline = Clock::now() + bound;
    // Declared first so that it is destroyed last, after the wrapper and the registry that use it.
    const Owned<wl_event_queue, wl_event_queue_destroy> queue(wl_display_create_queue(display));
    const Owned<wl_display, DestroyWrapper> wrapper(static_cast<wl_display*>(wl_proxy_create_wrapper(display)));
    if (!queue || !wrapper)
        throw DisplayLostError("the connection to the Wayland compositor broke");
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper.get()), queue.get());
    bool seen = false;
    // A new registry is told of all existing globals, so an output that is already there ends the
    // wait as well as one that appears later.
    const Owned<wl_registry, DestroyRegistry> registry(wl_display_get_registry(wrapper.get()));
    wl_registry_add_listener(registry.get(), &kOutputSeenListener, &seen);
    return DispatchUntil(display, queue.get(), deadline, seen);
}

// Tries the name first, then the logical position and size together. A sole output is taken even
// if neither matches; with several, null is returned rather than a guess.
const Output* Connection::outputFor(const QScreen& screen) const
{
    const auto named = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& output) {
        return !output->outputName.isEmpty() && output->outputName == screen.name();
    });
    if (named != outputs_.end())
        return named->get();
    const auto placed = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& output) {
        return output->logicalSize == screen.geometry().size() &&
               output->logicalPosition == screen.geometry().topLeft();
    });
    if (placed != outputs_.end())
        return placed->get();
    return outputs_.size() == 1 ? outputs_.front().get() : nullptr;
}

// The scale in 120ths, as the protocol sends it: 180 means 1.5. Zero means unknown, because there
// is no manager, no surface, or no event within the round trip.
uint32_t Connection::preferredScale(QWindow& window) const
{
    wl_surface* surface = SurfaceOf(window);
    if (!fractionalScale_ || !surface)
        return 0;
    uint32_t preferred = 0;
    // Only one such object may exist per surface, so it is destroyed on return and a later call
    // can make another.
    const Owned<wp_fractional_scale_v1, wp_fractional_scale_v1_destroy> scale(
        wp_fractional_scale_manager_v1_get_fractional_scale(fractionalScale_.get(), surface));
    wp_fractional_scale_v1_add_listener(scale.get(), &kFractionalScaleListener, &preferred);
    roundtrip();
    return preferred;
}

QSize Connection::devicePixelSize(const QScreen& screen, QWindow& window)
{
    const Output* output = outputFor(screen);
    // What is unknown goes in as 0 or an empty size. If no device-pixel size can be worked out
    // from these values, the size reported by the platform screen is used.
    const FullScreenSeen seen{LogicalSize(window), preferredScale(window), output ? output->shownMode() : QSize(),
                              output ? output->logicalSize : QSize()};
    return FullScreenDevicePixels(seen).value_or(DevicePixelSize(screen));
}

QSize LogicalSize(QWindow& window)
{
    // The platform window's geometry is the compositor's surface size, which
    // a scale factor of Qt's own (QT_SCALE_FACTOR) does not change; before
    // the first configure it is the size the window asked for.
    if (const QPlatformWindow* platform = window.handle(); platform && !platform->geometry().isEmpty())
        return platform->geometry().size();
    // Without a usable platform geometry the whole screen's logical size stands in, and the
    // window's own size only when it has no screen.
    return window.screen() ? window.screen()->geometry().size() : window.size();
}

} // namespace tesmo::wayland
