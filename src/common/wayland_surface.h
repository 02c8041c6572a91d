// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QSize>

#include <memory>

class QScreen;
class QWindow;

namespace tesmo {

struct WaylandConnection;
struct WaylandBuffer;
struct WaylandPresentation;

// Shows an image on Wayland at one image pixel per device pixel, whatever
// the output's scale. Qt 6.4 knows whole-number buffer scales only: at an
// output scale of 1.5 it draws its windows at twice their logical size and
// the compositor shrinks them, resampling every one-pixel line. So the image
// goes through a surface of the program's own: a subsurface that covers the
// Qt window's surface, with a shared-memory buffer of scale 1 in device
// pixels and a viewport of the window's logical size, which the compositor
// maps 1:1 onto the output. Its input region is empty, so every click still
// reaches the Qt window beneath, and Qt keeps full screen, configure and
// input. Its objects live on an event queue of their own, apart from Qt's.
class WaylandSurface {
public:
    // Null unless the program runs on Wayland and the compositor offers
    // subsurfaces, shared memory and viewports.
    static std::unique_ptr<WaylandSurface> Create();

    WaylandSurface();
    ~WaylandSurface();
    WaylandSurface(const WaylandSurface&) = delete;
    WaylandSurface& operator=(const WaylandSurface&) = delete;

    // The size in device pixels of a window covering the screen, as the
    // compositor draws it: its logical size times the scale the compositor
    // prefers for the window's surface where it says so (fractional
    // scaling), else times the scale that turns the output's mode into its
    // logical size.
    [[nodiscard]] QSize devicePixelSize(const QScreen& screen, QWindow& window);

    // A new image of pixelSize whose pixels are the buffer the compositor
    // reads, shown stretched over logicalSize. Drawing into it draws on
    // screen; no copy is made at any later show. Only the first call
    // allocates; later ones view the same buffer.
    [[nodiscard]] QImage image(QSize pixelSize, QSize logicalSize);

    // Puts the buffer over the window's surface. Qt gives a window a new
    // surface at every show, so this follows every show; it takes effect
    // with Qt's first frame of that surface.
    void showOn(QWindow& window);

    // After the window is hidden: drops what belonged to its old surface.
    void release();

private:
    bool connect();

    std::unique_ptr<WaylandConnection> connection_;
    std::unique_ptr<WaylandBuffer> buffer_;
    std::unique_ptr<WaylandPresentation> presentation_;
};

} // namespace tesmo
