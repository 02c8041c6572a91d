// SPDX-License-Identifier: MIT
#pragma once

// What the program does about the way each compositor behaves, as pure
// decisions from what the compositor said: no connection, no window, so that
// a unit table holds each one.

#include <QSize>

#include <cstdint>
#include <optional>

namespace tesmo::wayland {

// What the compositor said that fixes the full-screen window's size in
// device pixels.
struct FullScreenSeen {
    // The window's size as the compositor configured it (LogicalSize).
    QSize logical;
    // wp_fractional_scale_v1's preferred scale for its surface, in 120ths;
    // zero where the program did not ask or the compositor has no answer.
    std::uint32_t preferredScale = 0;
    // The output's mode as it is shown (a quarter turn swaps its sides);
    // empty where no output of the screen is known.
    QSize mode;
    // The output's logical size from xdg_output; empty where not offered.
    QSize outputLogical;
};

// The window's size in device pixels as the compositor draws it: the
// logical size times the preferred scale where there is one, else times the
// scale that turns the output's mode into the window's size. The output's
// own logical size says the same where the compositor lays its outputs out
// in logical pixels, but not where it lays them out in device pixels (mutter
// at a whole scale without its fractional scaling: xdg_output 1920x1080, the
// window 960x540 at scale 2), so the window's size is asked first. Where no
// scale fits the output's mode is the best guess; nothing where the
// compositor said neither a scale nor a mode (then Qt's own size holds).
// A compositor that does not say its scale (wl_output rounds it up to a whole
// number, and sway 1.7 offers no fractional-scale) still gives the window's
// logical size, the mode divided by the scale and cut or rounded to whole
// pixels: under sway 1366x768 at 1.25 gives 1092x614, which it draws at
// 1365x768, so the scale is found back as the 120ths that turn the mode into
// that size.
[[nodiscard]] std::optional<QSize> FullScreenDevicePixels(const FullScreenSeen& seen);

// How the fixed-size dialog gets to the middle of the screen, and over the
// full-screen pattern it replaces, at a showing. mutter places a new
// toplevel by rules of its own (its top-left towards the output's, first
// fit), and a toplevel with a parent the same way; it centres a dialog on
// the output, and a window is a dialog to it when gtk_shell1 hints it modal
// (with a parent it would centre it only across, a third of the way down).
// sway and kwin, without gtk_shell1, centre the fixed-size window
// themselves; sway 1.12 keeps a new toplevel below a full-screen one, and
// its first frame unanswered, unless it is that window's child, so there the
// dialog is the child of the window it replaces. gtk_shell1 version 1 has no
// request to destroy a gtk_surface1 and mutter 50 refuses a second one for
// the same surface (the dialog did not come back at its second showing under
// Qt 6.11, which keeps the window's surface from one showing to the next
// where Qt 6.8 made a new one), so a surface that has one is told again
// through it.
enum class DialogCentring {
    // No gtk_shell1: the child of the window shown when it is shown
    // (xdg_toplevel.set_parent), which the compositor centres.
    ChildOfShownWindow,
    // A gtk_surface1 for the surface, hinted modal.
    NewModalSurface,
    // The surface's gtk_surface1 hinted modal anew, for the new toplevel.
    ModalAgain,
};
[[nodiscard]] constexpr DialogCentring CentreFixedDialog(bool gtkShellOffered, bool surfaceHasGtkSurface)
{
    if (!gtkShellOffered)
        return DialogCentring::ChildOfShownWindow;
    return surfaceHasGtkSurface ? DialogCentring::ModalAgain : DialogCentring::NewModalSurface;
}

} // namespace tesmo::wayland
