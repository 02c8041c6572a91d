// SPDX-License-Identifier: MIT
#pragma once

#include "wayland_connection.h"

#include <QImage>
#include <QSize>

#include <memory>

struct wp_viewport;
class QWindow;

namespace tesmo::wayland {

struct Buffer;
struct Presentation;

// Shows an image on Wayland at one image pixel per device pixel, whatever
// the output's scale. Qt 6.4 knows whole-number buffer scales only: at an
// output scale of 1.5 it draws its windows at twice their logical size and
// the compositor shrinks them, resampling every one-pixel line. Qt 6.8
// draws at fractional scales itself, but through its own buffer a quarter
// of the pattern's pixels were still wrong at 1.25, 1.5 and 1.75 on every
// compositor tried, so this holds on every Qt version. The image
// goes through a surface of the program's own: a subsurface that covers the
// Qt window's surface, with a shared-memory buffer of scale 1 in device
// pixels and a viewport of the window's logical size (the size the
// compositor configured it with, not the screen's), which the compositor
// maps 1:1 onto the output. Its input region is empty, so every click still
// reaches the Qt window beneath, and Qt keeps full screen, configure and
// input.
class DirectPresenter {
public:
    explicit DirectPresenter(std::shared_ptr<Connection> connection);
    ~DirectPresenter();
    DirectPresenter(const DirectPresenter&) = delete;
    DirectPresenter& operator=(const DirectPresenter&) = delete;

    [[nodiscard]] Connection& connection() const { return *connection_; }

    // A new image of pixelSize whose pixels are the buffer the compositor
    // reads, shown stretched over the window. Drawing into it draws on
    // screen; no copy is made at any later show. The image holds the buffer
    // (and the buffer the connection), so neither goes while it is in use.
    // Only the first call allocates; a later one for another size throws.
    [[nodiscard]] QImage image(QSize pixelSize);

    // Puts the buffer over the window's surface. Qt gives a window a new
    // surface at every show, so this follows every show; it takes effect
    // with Qt's first frame of that surface.
    void showOn(QWindow& window);

    // After the compositor gave the window another size: the buffer is
    // stretched over that, from the window's next frame on. The picture
    // stays as it was drawn.
    void follow(QWindow& window);

    // After the window is hidden: drops what belonged to its old surface.
    void release();

    // The surface that shows the buffer over the window's since the last
    // showOn(); null before or if nothing could be shown.
    [[nodiscard]] wl_surface* surface() const;

private:
    void stretch(Presentation& presentation, QSize logical) const;

    std::shared_ptr<Connection> connection_;
    std::shared_ptr<Buffer> buffer_;
    std::unique_ptr<Presentation> presentation_;
};

} // namespace tesmo::wayland
