// SPDX-License-Identifier: MIT
// The floor of the launch benchmark on Wayland: the least any program must do
// to show the test pattern. Plain libwayland-client, no toolkit: a
// full-screen xdg toplevel with one shared-memory buffer in device pixels
// (given on the command line, as the output's mode), drawn once while the
// compositor configures the window and committed, with a viewport of the
// configured size, right after every configure is acknowledged.
//
//   tesmo_bench_wl_floor WxH

#include "floor_picture.h"

#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One Client, living in main, carries all state between the callbacks through their user-data
// pointer. Registry events fill in the globals during the first roundtrip, the toplevel's
// configure stores the logical size, and the surface's configure combines that size with the
// buffer to present a frame. Configure attaches the buffer without checking it, so main must
// create it before it first dispatches events after the initial commit.
struct Client {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    wp_viewporter* viewporter = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* shellSurface = nullptr;
    wp_viewport* viewport = nullptr;
    wl_buffer* buffer = nullptr;
    int logicalWidth = 0;
    int logicalHeight = 0;
    bool closed = false;
};

void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto* c = static_cast<Client*>(data);
    // Version 4 gives surfaces the damage_buffer request that Configure uses.
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        c->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        c->shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    else if (std::strcmp(interface, wp_viewporter_interface.name) == 0)
        c->viewporter = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    (void)version;
}

// libwayland calls through the listener's slot for this event, so the slot needs a function even
// though removals are ignored.
void GlobalRemoved(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistry = {Global, GlobalRemoved};

void Ping(void*, xdg_wm_base* shell, std::uint32_t serial)
{
    // The pong must echo the ping's serial; a client that stays silent may be treated as
    // unresponsive.
    xdg_wm_base_pong(shell, serial);
}

const xdg_wm_base_listener kShell = {Ping};

void Configure(void* data, xdg_surface* shellSurface, std::uint32_t serial)
{
    auto* c = static_cast<Client*>(data);
    xdg_surface_ack_configure(shellSurface, serial);
    // A zero size leaves the choice to the client, so the destination stays as it was; with none
    // set, the surface takes the buffer's size. A 3840x2160 buffer configured as 1920x1080 is
    // shown at 1920x1080 logical units.
    if (c->logicalWidth > 0 && c->logicalHeight > 0)
        wp_viewport_set_destination(c->viewport, c->logicalWidth, c->logicalHeight);
    wl_surface_attach(c->surface, c->buffer, 0, 0);
    // Damage in buffer coordinates is independent of the viewport's scaling, and the oversized
    // rectangle covers any buffer.
    wl_surface_damage_buffer(c->surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(c->surface);
}

const xdg_surface_listener kShellSurface = {Configure};

// Only records the size: the xdg_surface configure that ends the sequence applies it.
void ToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*)
{
    auto* c = static_cast<Client*>(data);
    c->logicalWidth = width;
    c->logicalHeight = height;
}

void ToplevelClose(void* data, xdg_toplevel*)
{
    static_cast<Client*>(data)->closed = true;
}

// Listener versions later than the bound one are never called.
const xdg_toplevel_listener kToplevel = {ToplevelConfigure, ToplevelClose, nullptr, nullptr};

} // namespace

int main(int argc, char** argv)
{
    int width = 0;
    int height = 0;
    if (argc != 2 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "usage: tesmo_bench_wl_floor WxH\n");
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wl floor: no Wayland display\n");
        return 1;
    }
    Client c;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &c);
    // Returns after the registry's initial globals have been announced, so a pointer still null
    // below means the interface was not offered.
    wl_display_roundtrip(display);
    if (!c.compositor || !c.shm || !c.shell || !c.viewporter) {
        std::fprintf(stderr, "wl floor: the compositor lacks wl_compositor, wl_shm, xdg_wm_base or wp_viewporter\n");
        return 1;
    }
    xdg_wm_base_add_listener(c.shell, &kShell, &c);
    c.surface = wl_compositor_create_surface(c.compositor);
    c.viewport = wp_viewporter_get_viewport(c.viewporter, c.surface);
    c.shellSurface = xdg_wm_base_get_xdg_surface(c.shell, c.surface);
    xdg_surface_add_listener(c.shellSurface, &kShellSurface, &c);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(c.shellSurface);
    xdg_toplevel_add_listener(toplevel, &kToplevel, &c);
    xdg_toplevel_set_fullscreen(toplevel, nullptr);
    // This first commit must carry no buffer; it asks the compositor for the initial configure.
    wl_surface_commit(c.surface);
    // Without the flush the requests could wait in the client's queue until the dispatch loop, and
    // drawing would not overlap the compositor's work.
    wl_display_flush(display);

    // While the compositor configures the window: the picture, into memory
    // the compositor reads directly.
    const std::size_t stride = std::size_t(width) * 4;
    // For 1920x1080 the stride is 7680 bytes and the whole picture 8294400.
    const std::size_t bytes = stride * std::size_t(height);
    const int fd = memfd_create("wl-floor", MFD_CLOEXEC);
    // A new memfd is empty, so it is sized before mapping; a failure at any step ends up as
    // MAP_FAILED.
    void* pixels = fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0
                       ? MAP_FAILED
                       : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        std::fprintf(stderr, "wl floor: no shared memory\n");
        return 1;
    }
    floor_picture::Draw(static_cast<std::uint32_t*>(pixels), width, height);
    wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, static_cast<std::int32_t>(bytes));
    c.buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<std::int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor for
    // sending, so both handles can go now.
    wl_shm_pool_destroy(pool);
    close(fd);

    // The first configure is handled here, now that the buffer exists.
    while (!c.closed && wl_display_dispatch(display) >= 0) {
    }
    wl_display_disconnect(display);
    return 0;
}
