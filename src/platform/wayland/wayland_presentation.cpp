// SPDX-License-Identifier: MIT
#include "wayland_presentation.h"

#include "core/fatal_error.h"

#include "viewporter-client-protocol.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tesmo::wayland {

namespace {

// Puts a shared-memory picture on screen through a subsurface laid over a Qt window's own surface.
// image() allocates the one buffer and hands out images that draw straight into it, so it has to
// come before showOn(), which otherwise shows nothing. Each showOn() builds fresh surface objects
// around that same buffer, follow() only restretches them to a new window size, and release()
// drops them while the buffer stays for the next show.
constexpr int kBytesPerPixel = 4;

void DestroyViewport(wp_viewport* viewport)
{
    wp_viewport_destroy(viewport);
}

std::string Describe(QSize size)
{
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}

} // namespace

// The shared memory the compositor reads the picture from.
struct Buffer {
    // The buffer lives on the connection's queue, which must outlast it.
    std::shared_ptr<Connection> connection;
    QSize pixelSize;
    // MAP_FAILED, not null, means that nothing is mapped, so the destructor also copes with a
    // buffer whose setup stopped halfway.
    void* pixels = MAP_FAILED;
    std::size_t bytes = 0;
    Owned<wl_buffer, wl_buffer_destroy> buffer;

    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer()
    {
        // Goes before the memory it describes is unmapped; the connection, being a member, is
        // still held here.
        buffer.reset();
        if (pixels != MAP_FAILED)
            munmap(pixels, bytes);
    }
};

// The objects that belong to one surface of the Qt window.
struct Presentation {
    // The subsurface and the viewport go before the surface they belong to.
    Owned<wl_surface, wl_surface_destroy> surface;
    // Members are destroyed in reverse order of declaration, so this one and the viewport have to
    // stay below the surface.
    Owned<wl_subsurface, wl_subsurface_destroy> subsurface;
    Owned<wp_viewport, DestroyViewport> viewport;
    // What the viewport stretches the buffer over.
    QSize logicalSize;
};

namespace {

std::shared_ptr<Buffer> NewBuffer(std::shared_ptr<Connection> connection, QSize pixelSize)
{
    // Worked out in 64 bits because the protocol takes 32-bit sizes: 1920 x 1080 gives a stride of
    // 7680 and 8294400 bytes, while 32768 x 16384 comes to 2147483648, one past the limit, and
    // throws.
    const qint64 stride = qint64{pixelSize.width()} * kBytesPerPixel;
    const qint64 bytes = stride * pixelSize.height();
    if (stride > std::numeric_limits<int32_t>::max() || bytes > std::numeric_limits<int32_t>::max())
        throw WindowError("The test pattern is too large for a Wayland buffer");
    auto buffer = std::make_shared<Buffer>();
    buffer->connection = std::move(connection);
    buffer->pixelSize = pixelSize;
    buffer->bytes = static_cast<std::size_t>(bytes);
    const int fd = memfd_create("tesmo-pattern", MFD_CLOEXEC);
    // A new memfd has length zero; it needs its full size before the pool and the mapping can use
    // it.
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        if (fd >= 0)
            close(fd);
        throw WindowError("Could not allocate the shared memory for the test pattern");
    }
    buffer->pixels = mmap(nullptr, buffer->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (buffer->pixels != MAP_FAILED) {
        const Owned<wl_shm_pool, wl_shm_pool_destroy> pool(
            wl_shm_create_pool(buffer->connection->shm(), fd, static_cast<int32_t>(bytes)));
        // The same byte order as QImage::Format_RGB32.
        buffer->buffer.reset(wl_shm_pool_create_buffer(pool.get(), 0, pixelSize.width(), pixelSize.height(),
                                                       static_cast<int32_t>(stride), WL_SHM_FORMAT_XRGB8888));
    }
    // The mapping outlives the descriptor, and libwayland has duplicated it for the queued pool
    // request.
    close(fd);
    if (buffer->pixels == MAP_FAILED || !buffer->buffer)
        throw WindowError("Could not map the shared memory for the test pattern");
    return buffer;
}

// Gives up one image's share of the buffer, which is unmapped once the presenter and the other
// images have let go too.
void ReleaseImageHold(void* hold)
{
    delete static_cast<std::shared_ptr<Buffer>*>(hold);
}

} // namespace

DirectPresenter::DirectPresenter(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

DirectPresenter::~DirectPresenter()
{
    presentation_.reset();
    connection_->flush();
}

QImage DirectPresenter::image(QSize pixelSize)
{
    if (pixelSize.isEmpty())
        return {};
    if (!buffer_)
        buffer_ = NewBuffer(connection_, pixelSize);
    if (buffer_->pixelSize != pixelSize)
        throw WindowError("The test pattern of " + Describe(pixelSize) + " pixels does not fit the Wayland buffer of " +
                          Describe(buffer_->pixelSize));
    // The heap-allocated shared_ptr is the image's own hold on the buffer. Writing to a QImage
    // that shares its data with a copy detaches it into ordinary memory, and such drawing no
    // longer reaches the screen.
    return QImage(static_cast<uchar*>(buffer_->pixels), pixelSize.width(), pixelSize.height(),
                  qsizetype{pixelSize.width()} * kBytesPerPixel, QImage::Format_RGB32, ReleaseImageHold,
                  new std::shared_ptr<Buffer>(buffer_));
}

void DirectPresenter::showOn(QWindow& window)
{
    const Connection& c = *connection_;
    // Buffer releases and the like, queued since the last show.
    c.dispatchPending();
    // Dropped ahead of the early returns, so surface() is null whenever nothing could be shown.
    presentation_.reset();
    wl_surface* parent = SurfaceOf(window);
    if (!buffer_ || !parent)
        return;
    const QSize pixels = buffer_->pixelSize;
    const QSize logical = LogicalSize(window);
    if (logical.isEmpty())
        return;
    auto p = std::make_unique<Presentation>();
    p->surface.reset(wl_compositor_create_surface(c.compositor()));
    // Clicks fall through to the Qt window.
    const Owned<wl_region, wl_region_destroy> nothing(wl_compositor_create_region(c.compositor()));
    wl_surface_set_input_region(p->surface.get(), nothing.get());
    // Synchronised with its parent (the default): it appears with Qt's
    // first frame of the new surface, not before and not after.
    p->subsurface.reset(wl_subcompositor_get_subsurface(c.subcompositor(), p->surface.get(), parent));
    wl_subsurface_set_position(p->subsurface.get(), 0, 0);
    p->viewport.reset(wp_viewporter_get_viewport(c.viewporter(), p->surface.get()));
    stretch(*p, logical);
    wl_surface_attach(p->surface.get(), buffer_->buffer.get(), 0, 0);
    // The newer request counts in buffer pixels, the older in surface units: for a 1920 x 1080
    // buffer over a 1280 x 720 window, they take those two sizes respectively.
    if (wl_surface_get_version(p->surface.get()) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
        wl_surface_damage_buffer(p->surface.get(), 0, 0, pixels.width(), pixels.height());
    else
        wl_surface_damage(p->surface.get(), 0, 0, logical.width(), logical.height());
    wl_surface_commit(p->surface.get());
    c.flush();
    presentation_ = std::move(p);
}

void DirectPresenter::follow(QWindow& window)
{
    const QSize logical = LogicalSize(window);
    // A repeated call with an unchanged size sends nothing.
    if (!presentation_ || logical.isEmpty() || logical == presentation_->logicalSize)
        return;
    stretch(*presentation_, logical);
    // Synchronised: the new size shows with the window's next frame.
    wl_surface_commit(presentation_->surface.get());
    connection_->flush();
}

// Sets pending state only, so the caller has to commit. The size must not be empty, as wp_viewport
// treats a zero destination as a protocol error; both callers return before that.
void DirectPresenter::stretch(Presentation& p, QSize logical) const
{
    const Owned<wl_region, wl_region_destroy> opaque(wl_compositor_create_region(connection_->compositor()));
    wl_region_add(opaque.get(), 0, 0, logical.width(), logical.height());
    wl_surface_set_opaque_region(p.surface.get(), opaque.get());
    wp_viewport_set_destination(p.viewport.get(), logical.width(), logical.height());
    p.logicalSize = logical;
}

wl_surface* DirectPresenter::surface() const
{
    return presentation_ ? presentation_->surface.get() : nullptr;
}

void DirectPresenter::release()
{
    presentation_.reset();
    // Requests wait in the client's buffer until flushed, so without this the old surface could
    // linger on screen.
    connection_->flush();
}

} // namespace tesmo::wayland
