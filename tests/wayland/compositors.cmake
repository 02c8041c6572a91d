# SPDX-License-Identifier: MIT
# The compositors of the Wayland round trip (tst_e2e_wayland.cpp), one row
# each. Every row here is compiled into the test (compositor_rows.inc, made
# from this list) and is a CTest entry of its own named after its data tag,
# "sway 1920x1080 at 1.5" -> e2e_wayland_sway_1920x1080_at_1.5, so that the
# compositors run in parallel and no row is compiled but never run.
#
# tesmo_compositor(sway|weston|kwin|mutter|gnome-shell WIDTHxHEIGHT SCALE)
# The mode is in device pixels; weston takes whole scales only, mutter and
# GNOME Shell fractional ones through mutter's "scale-monitor-framebuffer".
set(TESMO_COMPOSITOR_TAGS)
set(TESMO_COMPOSITOR_ROWS)
function(tesmo_compositor compositor mode scale)
    set(names sway weston kwin mutter gnome-shell)
    set(enumerators Sway Weston KWin Mutter GnomeShell)
    list(FIND names ${compositor} index)
    # The scale is checked first: the mode's match is the one kept.
    if(index LESS 0 OR NOT scale MATCHES "^[0-9]+(\\.[0-9]+)?$" OR NOT mode MATCHES "^([0-9]+)x([0-9]+)$")
        message(FATAL_ERROR "compositor row ${compositor} ${mode} ${scale}: not sway|weston|kwin|mutter|gnome-shell WxH SCALE")
    endif()
    list(GET enumerators ${index} enumerator)
    set(tag "${compositor} ${mode} at ${scale}")
    string(CONCAT row "{.tag = \"${tag}\", .compositor = Compositor::${enumerator}, "
                      ".mode = QSize(${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}), .scale = ${scale}},\n")
    set(TESMO_COMPOSITOR_TAGS ${TESMO_COMPOSITOR_TAGS} ${tag} PARENT_SCOPE)
    set(TESMO_COMPOSITOR_ROWS "${TESMO_COMPOSITOR_ROWS}${row}" PARENT_SCOPE)
endfunction()

tesmo_compositor(sway 1920x1080 1)
tesmo_compositor(sway 1920x1080 1.25)
tesmo_compositor(sway 1920x1080 1.5)
tesmo_compositor(sway 1920x1080 2)
tesmo_compositor(sway 1366x768 1)
tesmo_compositor(sway 2560x1600 1.25)
tesmo_compositor(sway 1400x1050 1.75)
tesmo_compositor(weston 1024x768 1)
tesmo_compositor(weston 2048x1536 2)
tesmo_compositor(weston 1366x768 1)
tesmo_compositor(kwin 1920x1080 1.25)
tesmo_compositor(kwin 1920x1080 1.5)
tesmo_compositor(kwin 1366x768 1.25)
tesmo_compositor(mutter 1920x1080 1)
tesmo_compositor(mutter 1920x1080 2)
tesmo_compositor(mutter 1920x1080 1.25)
tesmo_compositor(mutter 1920x1080 1.5)
tesmo_compositor(gnome-shell 1920x1080 1)
tesmo_compositor(gnome-shell 1920x1080 2)
tesmo_compositor(gnome-shell 1920x1080 1.25)
tesmo_compositor(gnome-shell 1920x1080 1.5)

file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/compositor_rows.inc
     CONTENT "// Made from tests/wayland/compositors.cmake, where the rows are edited.\n@TESMO_COMPOSITOR_ROWS@" @ONLY)
