// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QSize>

#include <xcb/xcb.h>

#include <memory>

namespace tesmo::x11 {

class Connection;
struct SharedMemory;

// The pattern's one screen-sized buffer on X11: memory shared with the X
// server that is at once the program's image and a pixmap of the server's,
// set as the window's background. The server paints every exposure of the
// window from it, with nothing asked of the program and no copy made, and
// the window paints on screen, so that Qt makes no buffer of its own for it
// (nor the window-sized pixmap behind that).
class SharedPicture {
public:
    // The picture of pixelSize for the window; null where the server cannot
    // take the program's memory as the window's pixels, and Qt's buffer has
    // to show the image. One round trip.
    [[nodiscard]] static std::unique_ptr<SharedPicture> Make(Connection& connection, xcb_window_t window,
                                                             QSize pixelSize);
    ~SharedPicture();
    SharedPicture(const SharedPicture&) = delete;
    SharedPicture& operator=(const SharedPicture&) = delete;

    [[nodiscard]] QSize pixelSize() const;
    // The image over the shared memory: drawing into it draws the picture
    // the server shows. It holds the memory while it is in use.
    [[nodiscard]] QImage image() const;

    // Makes the picture the window's background and paints it now; where
    // the window is larger, the rest is beyond. Again only for a window
    // other than the last one, or for one that grew past what its
    // background covers.
    void showOn(xcb_window_t window, QSize windowSize, QRgb beyond);
    // Paints an area of the window from its background again (all of it
    // for an empty area). The server paints exposures itself, but where it
    // keeps the window's pixels apart from its parent's (a window in a
    // frame of another depth), its paint at a map, and a move of the frame
    // alone, were seen not to reach the screen, which kept what was there
    // before.
    void paint(xcb_window_t window, QRect area) const;

private:
    SharedPicture(Connection& connection, std::shared_ptr<SharedMemory> memory);
    // A background of size, beyond round the picture at its top left,
    // copied by the server from the shared pixmap.
    [[nodiscard]] xcb_pixmap_t framed(QSize size, QRgb beyond) const;

    Connection& connection_;
    std::shared_ptr<SharedMemory> memory_;
    // The window whose background the picture is, what that covers, and
    // the larger background made for it, if any.
    xcb_window_t shownOn_ = XCB_WINDOW_NONE;
    QSize covered_;
    xcb_pixmap_t frame_ = XCB_PIXMAP_NONE;
};

} // namespace tesmo::x11
