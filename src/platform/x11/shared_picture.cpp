// SPDX-License-Identifier: MIT
#include "shared_picture.h"

#include "core/fatal_error.h"
#include "x11_connection.h"

#include <QCoreApplication>

#include <xcb/shm.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace tesmo::x11 {

namespace {

// Backs a window with one block of memory that the program draws into and the X server reads as a
// pixmap. Make allocates the block, shares it and wraps it in the pixmap; image lends the same
// bytes out as a QImage. showOn sets the pixmap, or a larger frame copied from it, as the window's
// background, and paint has the server redraw from that. The frame is a copy, so drawing has to be
// finished before showOn makes one. Picture and images share ownership of the block, which goes
// with its last holder.
constexpr int kBytesPerPixel = 4;

} // namespace

// The memory the program draws into and the server shows from, and the
// pixmap the server made of it.
struct SharedMemory {
    xcb_connection_t* connection = nullptr;
    QSize pixelSize;
    // MAP_FAILED, not null, is how mmap reports failure, so it stands for "nothing mapped" here
    // and in the destructor.
    void* pixels = MAP_FAILED;
    std::size_t bytes = 0;
    // Stays 0 until the server has taken the memory; the destructor releases the server's side
    // only when this is set.
    xcb_shm_seg_t segment = 0;
    xcb_pixmap_t pixmap = XCB_PIXMAP_NONE;
    std::uint8_t depth = 0;

    SharedMemory() = default;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory()
    {
        // The server's side goes with Qt's connection, which does not
        // outlive the application.
        if (QCoreApplication::instance() && segment != 0) {
            if (pixmap != XCB_PIXMAP_NONE)
                xcb_free_pixmap(connection, pixmap);
            xcb_shm_detach(connection, segment);
            // xcb buffers requests, so without a flush the two above could wait unsent.
            xcb_flush(connection);
        }
        if (pixels != MAP_FAILED)
            munmap(pixels, bytes);
    }
};

namespace {

// QImage calls this when the last copy using the buffer goes. The hold is the heap-allocated
// shared_ptr made in image(); deleting it drops one reference, and the last one unmaps the memory.
void ReleaseImageHold(void* hold)
{
    delete static_cast<std::shared_ptr<SharedMemory>*>(hold);
}

std::uint32_t PixelOf(QRgb colour)
{
    // The layout Connection::shareMemory() asks for; opaque where the
    // window's depth holds alpha.
    return colour | 0xff000000U;
}

} // namespace

std::unique_ptr<SharedPicture> SharedPicture::Make(Connection& connection, xcb_window_t window, QSize pixelSize)
{
    if (pixelSize.isEmpty() || window == XCB_WINDOW_NONE)
        return nullptr;
    // Computed in 64 bits: 65535 by 65535 pixels need 17179344900 bytes, far past a 32-bit int.
    const qint64 bytes = qint64{pixelSize.width()} * pixelSize.height() * kBytesPerPixel;
    // A pixmap's sides are 16-bit; so are the pattern's.
    if (pixelSize.width() > std::numeric_limits<std::uint16_t>::max() ||
        pixelSize.height() > std::numeric_limits<std::uint16_t>::max())
        return nullptr;
    auto memory = std::make_shared<SharedMemory>();
    memory->connection = connection.raw();
    memory->pixelSize = pixelSize;
    memory->bytes = static_cast<std::size_t>(bytes);
    const int fd = memfd_create("tesmo-pattern", MFD_CLOEXEC);
    // A new memfd is empty, so it is given its length before the mapping is used; touching pages
    // past its end would raise SIGBUS.
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0 ||
        (memory->pixels = mmap(nullptr, memory->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
        if (fd >= 0)
            close(fd);
        throw WindowError("Could not allocate the shared memory for the test pattern");
    }
    const xcb_shm_seg_t segment = xcb_generate_id(memory->connection);
    const std::optional<std::uint8_t> depth = connection.shareMemory(window, fd, segment);
    if (!depth)
        return nullptr;
    // Recorded only after sharing succeeded, so that the null return above leaves the destructor
    // nothing to detach.
    memory->segment = segment;
    memory->depth = *depth;
    memory->pixmap = xcb_generate_id(memory->connection);
    xcb_shm_create_pixmap(memory->connection, memory->pixmap, window, static_cast<std::uint16_t>(pixelSize.width()),
                          static_cast<std::uint16_t>(pixelSize.height()), *depth, segment, 0);
    return std::unique_ptr<SharedPicture>(new SharedPicture(connection, std::move(memory)));
}

SharedPicture::SharedPicture(Connection& connection, std::shared_ptr<SharedMemory> memory)
    : connection_(connection), memory_(std::move(memory))
{
}

SharedPicture::~SharedPicture()
{
    // Only the frame is freed here; the shared pixmap belongs to SharedMemory, which an image
    // still in use keeps alive.
    if (QCoreApplication::instance() && frame_ != XCB_PIXMAP_NONE)
        xcb_free_pixmap(connection_.raw(), frame_);
}

QSize SharedPicture::pixelSize() const
{
    return memory_->pixelSize;
}

QImage SharedPicture::image() const
{
    const QSize size = memory_->pixelSize;
    // Rows follow each other without padding: a picture 1920 pixels wide has 7680 bytes per row.
    return QImage(static_cast<uchar*>(memory_->pixels), size.width(), size.height(),
                  qsizetype{size.width()} * kBytesPerPixel, QImage::Format_RGB32, ReleaseImageHold,
                  new std::shared_ptr<SharedMemory>(memory_));
}

void SharedPicture::showOn(xcb_window_t window, QSize windowSize, QRgb beyond)
{
    const QSize needed = windowSize.expandedTo(memory_->pixelSize);
    // covered_ starts as an invalid size, so the first call counts as grown. Once 1920x1200 is
    // covered, a window of 1900x1200 needs nothing new.
    const bool grown = needed.expandedTo(covered_) != covered_;
    if (window == shownOn_ && !grown)
        return;
    xcb_connection_t* c = connection_.raw();
    if (grown) {
        covered_ = needed.expandedTo(covered_);
        // The server tiles a background: a window larger than the picture
        // gets one of its size, so that the picture shows once.
        if (covered_ != memory_->pixelSize) {
            // The window may still have this as its background; the server keeps the pixels until
            // the attribute is changed below.
            if (frame_ != XCB_PIXMAP_NONE)
                xcb_free_pixmap(c, frame_);
            frame_ = framed(covered_, beyond);
        }
    }
    shownOn_ = window;
    const xcb_pixmap_t background = frame_ != XCB_PIXMAP_NONE ? frame_ : memory_->pixmap;
    xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, &background);
    // A new background is not painted by itself. Width and height 0 reach to the window's far
    // edges, so this repaints all of it.
    xcb_clear_area(c, 0, window, 0, 0, 0, 0);
    xcb_flush(c);
}

void SharedPicture::paint(xcb_window_t window, QRect area) const
{
    xcb_clear_area(connection_.raw(), 0, window, static_cast<std::int16_t>(area.x()),
                   static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
                   static_cast<std::uint16_t>(area.height()));
    xcb_flush(connection_.raw());
}

xcb_pixmap_t SharedPicture::framed(QSize size, QRgb beyond) const
{
    xcb_connection_t* c = connection_.raw();
    const xcb_pixmap_t frame = xcb_generate_id(c);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const QSize picture = memory_->pixelSize;
    constexpr int kLongestSide = std::numeric_limits<std::uint16_t>::max();
    const auto width = static_cast<std::uint16_t>(std::min(size.width(), kLongestSide));
    const auto height = static_cast<std::uint16_t>(std::min(size.height(), kLongestSide));
    // The frame takes the picture's depth, since a copy between pixmaps needs equal depths.
    xcb_create_pixmap(c, memory_->depth, frame, memory_->pixmap, width, height);
    // The values follow the order of the mask bits. With graphics exposures at 0, the copy below
    // sends no NoExpose event back.
    const std::uint32_t values[] = {PixelOf(beyond), 0};
    xcb_create_gc(c, gc, frame, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    const xcb_rectangle_t all{0, 0, width, height};
    xcb_poly_fill_rectangle(c, frame, gc, 1, &all);
    xcb_copy_area(c, memory_->pixmap, frame, gc, 0, 0, 0, 0, static_cast<std::uint16_t>(picture.width()),
                  static_cast<std::uint16_t>(picture.height()));
    xcb_free_gc(c, gc);
    return frame;
}

} // namespace tesmo::x11
