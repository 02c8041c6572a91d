// SPDX-License-Identifier: MIT
// The floor of the launch benchmark on X11: the least any program must do to
// show the test pattern. Plain xcb and the standard library, no toolkit: it
// maps a full-screen window, draws the picture once into client memory (a
// shared-memory segment the X server reads) while the window manager maps
// the window, and puts it on every expose. The picture comes from the same
// layout and command list as the program's, played by a loop of its own.

#include "floor_picture.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

} // namespace

int main()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "xcb floor: cannot open the display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;

    const xcb_window_t window = xcb_generate_id(connection);
    // No background: the server paints nothing before the picture comes.
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    const xcb_atom_t fullScreen = Atom(connection, "_NET_WM_STATE_FULLSCREEN");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, Atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        1, &fullScreen);
    xcb_map_window(connection, window);
    xcb_flush(connection);

    // While the window manager maps the window: the picture, into memory the
    // X server reads directly.
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) {
        std::perror("xcb floor: shmget");
        return 1;
    }
    auto* pixels = static_cast<std::uint32_t*>(shmat(id, nullptr, 0));
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    const xcb_void_cookie_t attached = xcb_shm_attach_checked(connection, segment, static_cast<std::uint32_t>(id), 1);
    floor_picture::Draw(pixels, width, height);
    const Reply<xcb_generic_error_t> error(xcb_request_check(connection, attached), &std::free);
    // Attached on both sides: the segment goes when the last user detaches.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::fprintf(stderr, "xcb floor: the X server cannot attach shared memory\n");
        return 1;
    }
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);

    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const bool lastExpose =
            (event->response_type & 0x7F) == XCB_EXPOSE && reinterpret_cast<xcb_expose_event_t*>(event)->count == 0;
        std::free(event);
        if (lastExpose) {
            xcb_shm_put_image(connection, window, gc, static_cast<std::uint16_t>(width),
                              static_cast<std::uint16_t>(height), 0, 0, static_cast<std::uint16_t>(width),
                              static_cast<std::uint16_t>(height), 0, 0, screen->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP,
                              0, segment, 0);
            xcb_flush(connection);
        }
    }
    xcb_disconnect(connection);
    return 0;
}
