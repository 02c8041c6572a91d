// SPDX-License-Identifier: MIT
#include "wayland_surface.h"

#include "fatal_error.h"
#include "window_support.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace tesmo {

namespace {

// Fractional scales come in 120ths.
constexpr int kScaleDenominator = 120;
// The largest output scale looked for, in 120ths.
constexpr int kLargestScale = 8 * kScaleDenominator;
constexpr int kBytesPerPixel = 4;

template <typename T, void (*Destroy)(T*)> struct Destroyer {
    void operator()(T* object) const
    {
        if (object)
            Destroy(object);
    }
};
template <typename T, void (*Destroy)(T*)> using Owned = std::unique_ptr<T, Destroyer<T, Destroy>>;

void ReleaseOutput(wl_output* output)
{
    // Before version 3 an output can only be forgotten, not released.
    if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output);
    else
        wl_output_destroy(output);
}

template <typename T> T* Bind(wl_registry* registry, uint32_t name, const wl_interface& interface, uint32_t version)
{
    return static_cast<T*>(wl_registry_bind(registry, name, &interface, version));
}

QString FromUtf8(const char* text)
{
    return QString::fromUtf8(text ? text : "");
}

// A compositor that does not say its scale (wl_output rounds it up to a
// whole number, and sway offers no fractional-scale) still gives the output's
// logical size: its mode divided by the scale, cut or rounded to whole
// pixels. That is only the mode's size when it divides evenly: 1366x768 at
// 1.25 gives 1092x614 logical pixels, which sway draws at 1365x768. So the
// scale is found back as the 120ths, the granularity of fractional scaling,
// that turn the mode into the logical size. Zero if none does.
int ScaleInHundredTwentieths(QSize mode, QSize logical)
{
    if (mode.isEmpty() || logical.isEmpty())
        return 0;
    const auto deviation = [](int device, int logicalSide, int scale) {
        return std::abs(double(device) * kScaleDenominator / scale - logicalSide);
    };
    int best = 0;
    double bestDeviation = 2.0;
    for (int scale = kScaleDenominator / 4; scale <= kLargestScale; ++scale) {
        const double across = deviation(mode.width(), logical.width(), scale);
        const double down = deviation(mode.height(), logical.height(), scale);
        if (across < 1.0 && down < 1.0 && across + down < bestDeviation) {
            best = scale;
            bestDeviation = across + down;
        }
    }
    return best;
}

// A logical size in device pixels, rounded half away from zero as the
// compositors do.
QSize Scaled(QSize logical, double scale)
{
    return QSize(static_cast<int>(std::lround(logical.width() * scale)),
                 static_cast<int>(std::lround(logical.height() * scale)));
}

wl_surface* SurfaceOf(QWindow& window)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", &window)) : nullptr;
}

} // namespace

// What the compositor says about one of its outputs.
struct WaylandOutput {
    Owned<wl_output, ReleaseOutput> output;
    Owned<zxdg_output_v1, zxdg_output_v1_destroy> xdgOutput;
    QSize mode;
    int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
    QPoint logicalPosition;
    QSize logicalSize;
    QString name;

    // The mode as the output shows it: a quarter turn swaps its sides.
    [[nodiscard]] QSize shownMode() const { return transform % 2 == 1 ? mode.transposed() : mode; }
};

struct WaylandConnection {
    wl_display* display = nullptr;
    // Declared first, so it goes last: every object below lives on it.
    Owned<wl_event_queue, wl_event_queue_destroy> queue;
    Owned<wl_registry, wl_registry_destroy> registry;
    Owned<wl_compositor, wl_compositor_destroy> compositor;
    Owned<wl_subcompositor, wl_subcompositor_destroy> subcompositor;
    Owned<wl_shm, wl_shm_destroy> shm;
    Owned<wp_viewporter, wp_viewporter_destroy> viewporter;
    Owned<wp_fractional_scale_manager_v1, wp_fractional_scale_manager_v1_destroy> fractionalScale;
    Owned<zxdg_output_manager_v1, zxdg_output_manager_v1_destroy> xdgOutputs;
    std::vector<std::unique_ptr<WaylandOutput>> outputs;

    bool roundtrip() const { return wl_display_roundtrip_queue(display, queue.get()) >= 0; }
    void flush() const { wl_display_flush(display); }
    void dispatchPending() const { wl_display_dispatch_queue_pending(display, queue.get()); }

    // The output's own events, and its logical place once the manager is known.
    void listen(WaylandOutput& output) const;
    void describe(WaylandOutput& output) const;
    [[nodiscard]] const WaylandOutput* outputFor(const QScreen& screen) const;
};

// The objects that belong to one surface of the Qt window.
struct WaylandPresentation {
    // The subsurface and the viewport go before the surface they belong to.
    Owned<wl_surface, wl_surface_destroy> surface;
    Owned<wl_subsurface, wl_subsurface_destroy> subsurface;
    Owned<wp_viewport, wp_viewport_destroy> viewport;
};

// The shared memory the compositor reads the picture from.
struct WaylandBuffer {
    QSize pixelSize;
    QSize logicalSize;
    void* pixels = MAP_FAILED;
    std::size_t bytes = 0;
    Owned<wl_buffer, wl_buffer_destroy> buffer;

    WaylandBuffer() = default;
    WaylandBuffer(const WaylandBuffer&) = delete;
    WaylandBuffer& operator=(const WaylandBuffer&) = delete;
    ~WaylandBuffer()
    {
        buffer.reset();
        if (pixels != MAP_FAILED)
            munmap(pixels, bytes);
    }
};

namespace {

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto& c = *static_cast<WaylandConnection*>(data);
    const std::string_view offered(interface);
    if (offered == wl_compositor_interface.name) {
        // Version 4 has damage in buffer coordinates.
        c.compositor.reset(Bind<wl_compositor>(registry, name, wl_compositor_interface, std::min(version, 4U)));
    } else if (offered == wl_subcompositor_interface.name) {
        c.subcompositor.reset(Bind<wl_subcompositor>(registry, name, wl_subcompositor_interface, 1));
    } else if (offered == wl_shm_interface.name) {
        c.shm.reset(Bind<wl_shm>(registry, name, wl_shm_interface, 1));
    } else if (offered == wp_viewporter_interface.name) {
        c.viewporter.reset(Bind<wp_viewporter>(registry, name, wp_viewporter_interface, 1));
    } else if (offered == wp_fractional_scale_manager_v1_interface.name) {
        c.fractionalScale.reset(
            Bind<wp_fractional_scale_manager_v1>(registry, name, wp_fractional_scale_manager_v1_interface, 1));
    } else if (offered == zxdg_output_manager_v1_interface.name) {
        // Version 2 names the outputs.
        c.xdgOutputs.reset(
            Bind<zxdg_output_manager_v1>(registry, name, zxdg_output_manager_v1_interface, std::min(version, 3U)));
    } else if (offered == wl_output_interface.name) {
        auto output = std::make_unique<WaylandOutput>();
        output->output.reset(Bind<wl_output>(registry, name, wl_output_interface, std::min(version, 4U)));
        c.outputs.push_back(std::move(output));
        c.listen(*c.outputs.back());
    }
}

void OnGlobalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemoved};

const wl_output_listener kOutputListener = {
    // geometry
    [](void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t transform) { static_cast<WaylandOutput*>(data)->transform = transform; },
    // mode
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
        if (flags & WL_OUTPUT_MODE_CURRENT)
            static_cast<WaylandOutput*>(data)->mode = QSize(width, height);
    },
    // done
    [](void*, wl_output*) {},
    // scale: whole numbers only, and rounded up at fractional scales
    [](void*, wl_output*, int32_t) {},
    // name
    [](void* data, wl_output*, const char* name) {
        auto& output = *static_cast<WaylandOutput*>(data);
        if (output.name.isEmpty())
            output.name = FromUtf8(name);
    },
    // description
    [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener kXdgOutputListener = {
    // logical_position
    [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        static_cast<WaylandOutput*>(data)->logicalPosition = QPoint(x, y);
    },
    // logical_size
    [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
        static_cast<WaylandOutput*>(data)->logicalSize = QSize(width, height);
    },
    // done
    [](void*, zxdg_output_v1*) {},
    // name, the one Qt gives the screen
    [](void* data, zxdg_output_v1*, const char* name) { static_cast<WaylandOutput*>(data)->name = FromUtf8(name); },
    // description
    [](void*, zxdg_output_v1*, const char*) {},
};

const wp_fractional_scale_v1_listener kFractionalScaleListener = {
    // preferred_scale
    [](void* data, wp_fractional_scale_v1*, uint32_t scale) { *static_cast<uint32_t*>(data) = scale; },
};

} // namespace

void WaylandConnection::listen(WaylandOutput& output) const
{
    wl_output_add_listener(output.output.get(), &kOutputListener, &output);
    describe(output);
}

void WaylandConnection::describe(WaylandOutput& output) const
{
    if (xdgOutputs && !output.xdgOutput) {
        output.xdgOutput.reset(zxdg_output_manager_v1_get_xdg_output(xdgOutputs.get(), output.output.get()));
        zxdg_output_v1_add_listener(output.xdgOutput.get(), &kXdgOutputListener, &output);
    }
}

const WaylandOutput* WaylandConnection::outputFor(const QScreen& screen) const
{
    const auto named = std::find_if(outputs.begin(), outputs.end(), [&](const auto& output) {
        return !output->name.isEmpty() && output->name == screen.name();
    });
    if (named != outputs.end())
        return named->get();
    const auto placed = std::find_if(outputs.begin(), outputs.end(), [&](const auto& output) {
        return output->logicalSize == screen.geometry().size() &&
               output->logicalPosition == screen.geometry().topLeft();
    });
    if (placed != outputs.end())
        return placed->get();
    return outputs.size() == 1 ? outputs.front().get() : nullptr;
}

WaylandSurface::WaylandSurface() : connection_(std::make_unique<WaylandConnection>()) {}

WaylandSurface::~WaylandSurface()
{
    presentation_.reset();
    buffer_.reset();
    if (connection_->queue) {
        connection_->outputs.clear();
        connection_->flush();
    }
}

std::unique_ptr<WaylandSurface> WaylandSurface::Create()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    auto surface = std::make_unique<WaylandSurface>();
    if (!surface->connect())
        return nullptr;
    return surface;
}

bool WaylandSurface::connect()
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display)
        return false;
    WaylandConnection& c = *connection_;
    c.display = display;
    c.queue.reset(wl_display_create_queue(display));
    if (!c.queue)
        return false;
    // A wrapper puts the registry, and all that is bound from it, on the
    // program's own queue; Qt's queue and its event thread never see them.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (!wrapper)
        return false;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), c.queue.get());
    c.registry.reset(wl_display_get_registry(wrapper));
    wl_proxy_wrapper_destroy(wrapper);
    if (!c.registry)
        return false;
    wl_registry_add_listener(c.registry.get(), &kRegistryListener, &c);
    // The globals; then what the outputs say about themselves.
    if (!c.roundtrip())
        return false;
    for (const auto& output : c.outputs)
        c.describe(*output);
    if (!c.roundtrip())
        return false;
    return c.compositor && c.subcompositor && c.shm && c.viewporter;
}

QSize WaylandSurface::devicePixelSize(const QScreen& screen, QWindow& window)
{
    WaylandConnection& c = *connection_;
    const QSize logical = screen.geometry().size();
    wl_surface* surface = SurfaceOf(window);
    if (c.fractionalScale && surface) {
        uint32_t preferred = 0;
        const Owned<wp_fractional_scale_v1, wp_fractional_scale_v1_destroy> scale(
            wp_fractional_scale_manager_v1_get_fractional_scale(c.fractionalScale.get(), surface));
        wp_fractional_scale_v1_add_listener(scale.get(), &kFractionalScaleListener, &preferred);
        c.roundtrip();
        if (preferred > 0)
            return Scaled(logical, double(preferred) / kScaleDenominator);
    }
    const WaylandOutput* output = c.outputFor(screen);
    if (!output || output->mode.isEmpty())
        return DevicePixelSize(screen);
    const QSize mode = output->shownMode();
    const int scale = ScaleInHundredTwentieths(mode, output->logicalSize.isEmpty() ? logical : output->logicalSize);
    // Where no scale fits, the window covers the output, whose mode is then
    // the best guess.
    return scale > 0 ? Scaled(logical, double(scale) / kScaleDenominator) : mode;
}

QImage WaylandSurface::image(QSize pixelSize, QSize logicalSize)
{
    if (pixelSize.isEmpty() || logicalSize.isEmpty())
        return {};
    if (!buffer_) {
        const qint64 stride = qint64{pixelSize.width()} * kBytesPerPixel;
        const qint64 bytes = stride * pixelSize.height();
        if (stride > std::numeric_limits<int32_t>::max() || bytes > std::numeric_limits<int32_t>::max())
            throw WindowError("The test pattern is too large for a Wayland buffer");
        auto buffer = std::make_unique<WaylandBuffer>();
        buffer->pixelSize = pixelSize;
        buffer->logicalSize = logicalSize;
        buffer->bytes = static_cast<std::size_t>(bytes);
        const int fd = memfd_create("tesmo-pattern", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
            if (fd >= 0)
                close(fd);
            throw WindowError("Could not allocate the shared memory for the test pattern");
        }
        buffer->pixels = mmap(nullptr, buffer->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (buffer->pixels != MAP_FAILED) {
            const Owned<wl_shm_pool, wl_shm_pool_destroy> pool(
                wl_shm_create_pool(connection_->shm.get(), fd, static_cast<int32_t>(bytes)));
            // The same byte order as QImage::Format_RGB32.
            buffer->buffer.reset(wl_shm_pool_create_buffer(pool.get(), 0, pixelSize.width(), pixelSize.height(),
                                                           static_cast<int32_t>(stride), WL_SHM_FORMAT_XRGB8888));
        }
        close(fd);
        if (buffer->pixels == MAP_FAILED || !buffer->buffer)
            throw WindowError("Could not map the shared memory for the test pattern");
        buffer_ = std::move(buffer);
    }
    if (buffer_->pixelSize != pixelSize)
        return {};
    return QImage(static_cast<uchar*>(buffer_->pixels), pixelSize.width(), pixelSize.height(),
                  qsizetype{pixelSize.width()} * kBytesPerPixel, QImage::Format_RGB32);
}

void WaylandSurface::showOn(QWindow& window)
{
    WaylandConnection& c = *connection_;
    // Buffer releases and the like, queued since the last show.
    c.dispatchPending();
    presentation_.reset();
    wl_surface* parent = SurfaceOf(window);
    if (!buffer_ || !parent)
        return;
    const QSize pixels = buffer_->pixelSize;
    const QSize logical = buffer_->logicalSize;
    auto p = std::make_unique<WaylandPresentation>();
    p->surface.reset(wl_compositor_create_surface(c.compositor.get()));
    // Clicks fall through to the Qt window.
    const Owned<wl_region, wl_region_destroy> nothing(wl_compositor_create_region(c.compositor.get()));
    wl_surface_set_input_region(p->surface.get(), nothing.get());
    const Owned<wl_region, wl_region_destroy> opaque(wl_compositor_create_region(c.compositor.get()));
    wl_region_add(opaque.get(), 0, 0, logical.width(), logical.height());
    wl_surface_set_opaque_region(p->surface.get(), opaque.get());
    // Synchronised with its parent (the default): it appears with Qt's
    // first frame of the new surface, not before and not after.
    p->subsurface.reset(wl_subcompositor_get_subsurface(c.subcompositor.get(), p->surface.get(), parent));
    wl_subsurface_set_position(p->subsurface.get(), 0, 0);
    p->viewport.reset(wp_viewporter_get_viewport(c.viewporter.get(), p->surface.get()));
    wp_viewport_set_destination(p->viewport.get(), logical.width(), logical.height());
    wl_surface_attach(p->surface.get(), buffer_->buffer.get(), 0, 0);
    if (wl_surface_get_version(p->surface.get()) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
        wl_surface_damage_buffer(p->surface.get(), 0, 0, pixels.width(), pixels.height());
    else
        wl_surface_damage(p->surface.get(), 0, 0, logical.width(), logical.height());
    wl_surface_commit(p->surface.get());
    c.flush();
    presentation_ = std::move(p);
}

void WaylandSurface::release()
{
    presentation_.reset();
    connection_->flush();
}

} // namespace tesmo
