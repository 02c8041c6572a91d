// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

struct wp_viewporter;
struct wp_fractional_scale_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct gtk_shell1;

class QScreen;
class QWindow;

namespace tesmo::wayland {

template <typename T, void (*Destroy)(T*)> struct Destroyer {
    void operator()(T* object) const
    {
        if (object)
            Destroy(object);
    }
};
// A Wayland object of the program's own, destroyed with its owner.
template <typename T, void (*Destroy)(T*)> using Owned = std::unique_ptr<T, Destroyer<T, Destroy>>;

// The generated destructors have internal linkage; these stand in for them
// where an object is held in a header.
void ReleaseOutput(wl_output* output);
void DestroyRegistry(wl_registry* registry);
void DestroyCompositor(wl_compositor* compositor);
void DestroySubcompositor(wl_subcompositor* subcompositor);
void DestroyShm(wl_shm* shm);
void DestroyWrapper(wl_display* wrapper);
void DestroyViewporter(wp_viewporter* viewporter);
void DestroyFractionalScale(wp_fractional_scale_manager_v1* manager);
void DestroyXdgOutputs(zxdg_output_manager_v1* manager);
void DestroyXdgOutput(zxdg_output_v1* output);
void DestroyGtkShell(gtk_shell1* shell);
void DestroyCallback(wl_callback* callback);

// What the compositor says about one of its outputs.
struct Output {
    uint32_t name = 0; // the registry's
    Owned<wl_output, ReleaseOutput> output;
    Owned<zxdg_output_v1, DestroyXdgOutput> xdgOutput;
    QSize mode;
    int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
    QPoint logicalPosition;
    QSize logicalSize;
    QString outputName;

    // The mode as the output shows it: a quarter turn swaps its sides.
    [[nodiscard]] QSize shownMode() const { return transform % 2 == 1 ? mode.transposed() : mode; }
};

// The program's own connection to the compositor, beside Qt's: Qt's
// display, with a registry, the globals the program binds and the outputs
// on an event queue of the program's own, which Qt's queue and its event
// thread never see. Every wait on the compositor has a bound: one that does
// not answer ends the program (DisplayLostError), rather than freezing it.
class Connection {
public:
    // Null unless the program runs on Wayland and the compositor offers
    // subsurfaces, shared memory and viewports. The windows share one.
    static std::shared_ptr<Connection> Open();

    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The size in device pixels of a full-screen window on the screen, as
    // the compositor draws it: the window's logical size (LogicalSize) times
    // the scale the compositor prefers for the window's surface where the
    // program may ask for it, else times the scale that turns the output's
    // mode into the window's size.
    [[nodiscard]] QSize devicePixelSize(const QScreen& screen, QWindow& window);

    [[nodiscard]] wl_compositor* compositor() const { return compositor_.get(); }
    [[nodiscard]] wl_subcompositor* subcompositor() const { return subcompositor_.get(); }
    [[nodiscard]] wl_shm* shm() const { return shm_.get(); }
    [[nodiscard]] wp_viewporter* viewporter() const { return viewporter_.get(); }
    // gtk_shell1, where the compositor offers it.
    [[nodiscard]] gtk_shell1* gtkShell() const { return gtkShell_.get(); }

    void flush() const;
    // Handles what arrived for the program's queue meanwhile, without waiting.
    void dispatchPending() const;
    // Waits until the compositor has handled every request sent so far;
    // throws DisplayLostError if it does not answer in time or the
    // connection broke.
    void roundtrip() const;

    // Registry events.
    void added(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    void removed(uint32_t name);

private:
    bool open(wl_display* display);
    void describe(Output& output) const;
    [[nodiscard]] const Output* outputFor(const QScreen& screen) const;
    [[nodiscard]] uint32_t preferredScale(QWindow& window) const;

    wl_display* display_ = nullptr;
    // Declared first, so that it goes last: every object below lives on it.
    Owned<wl_event_queue, wl_event_queue_destroy> queue_;
    // Qt's display as a proxy of the program's queue.
    Owned<wl_display, DestroyWrapper> wrapper_;
    Owned<wl_registry, DestroyRegistry> registry_;
    Owned<wl_compositor, DestroyCompositor> compositor_;
    Owned<wl_subcompositor, DestroySubcompositor> subcompositor_;
    Owned<wl_shm, DestroyShm> shm_;
    Owned<wp_viewporter, DestroyViewporter> viewporter_;
    Owned<wp_fractional_scale_manager_v1, DestroyFractionalScale> fractionalScale_;
    Owned<zxdg_output_manager_v1, DestroyXdgOutputs> xdgOutputs_;
    Owned<gtk_shell1, DestroyGtkShell> gtkShell_;
    std::vector<std::unique_ptr<Output>> outputs_;
};

// Waits until the compositor has handled every request sent so far on the
// display, dispatching the queue meanwhile; throws DisplayLostError if it
// does not answer within bound or the connection broke. Qt's own event
// thread may read the same socket meanwhile.
void Roundtrip(wl_display* display, wl_event_queue* queue, std::chrono::milliseconds bound);

// Whether the compositor Qt runs on offers an output, or adds one within
// bound; true off Wayland. Without one, Qt shows the windows on a
// placeholder screen, which no compositor ever maps.
bool AwaitOutput(std::chrono::milliseconds bound);

// The window's size in the compositor's logical pixels: the size it was
// configured with, or before that the size it asked for.
QSize LogicalSize(QWindow& window);

// The surface Qt made for the window; null before it is shown.
wl_surface* SurfaceOf(QWindow& window);

} // namespace tesmo::wayland
