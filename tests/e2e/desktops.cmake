# SPDX-License-Identifier: MIT
# The desktops of the round through both windows (tst_e2e_desktops.cpp), one
# row each. Every row here is compiled into the test (desktop_rows.inc, made
# from this list) and is a CTest entry of its own, e2e_desktops_TAG, so that
# the desktops run side by side and no row is compiled but never run.
#
# tesmo_desktop(TAG [WINDOW_MANAGER command...] [PANEL command...] [PANEL_CLASS class] [SESSION_BUS]
#               [SIGNALS_READY] [SESSION name...]
#               [DECORATES_ANY_WINDOW] [IGNORES_SKIP_TASKBAR] [KEEPS_NO_STATE]
#               [REFUSES_ICONIFY [RELEASE:]PATTERN|DIALOG|BOTH|NONE...] [ALT_F4_IS_NOT_CLOSE]
#               [MAPS_NOTHING_OVER_FULL_SCREEN] [SLIDES_POINTER] [RELEASES codename...])
# A row without WINDOW_MANAGER has none. With SIGNALS_READY the command
# creates window-manager-ready in XDG_RUNTIME_DIR once it is ready
# (XSession::Desktop). SESSION names the desktop's file in
# /usr/share/xsessions (the first of the names that the release has), whose
# names a display manager gives the session's programs
# (XDG_CURRENT_DESKTOP...); a window manager that users run as part of a
# desktop takes that desktop's. RELEASES names the Debian releases that have
# the window manager, where it is not every release; elsewhere the row is
# left out, as its package is (scripts/packages-test.txt). The other flags
# are the desktop's own ways, explained at DesktopRow in the test; a row
# without them must hold to everything.
set(TESMO_DESKTOP_TAGS)
set(TESMO_DESKTOP_ROWS)
# The Debian release the suite runs on, for what a window manager does
# differently from one release to the next.
file(STRINGS /etc/os-release TESMO_DEBIAN_RELEASE REGEX "^VERSION_CODENAME=")
string(REPLACE "VERSION_CODENAME=" "" TESMO_DEBIAN_RELEASE "${TESMO_DEBIAN_RELEASE}")
function(tesmo_desktop tag)
    cmake_parse_arguments(PARSE_ARGV 1 D "SESSION_BUS;SIGNALS_READY;DECORATES_ANY_WINDOW;IGNORES_SKIP_TASKBAR;KEEPS_NO_STATE;ALT_F4_IS_NOT_CLOSE;MAPS_NOTHING_OVER_FULL_SCREEN;SLIDES_POINTER"
                          "PANEL_CLASS" "WINDOW_MANAGER;PANEL;SESSION;REFUSES_ICONIFY;RELEASES")
    if(D_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "desktop row ${tag}: unknown ${D_UNPARSED_ARGUMENTS}")
    endif()
    if(D_RELEASES AND NOT TESMO_DEBIAN_RELEASE IN_LIST D_RELEASES)
        return()
    endif()
    string(JOIN " " windowManager ${D_WINDOW_MANAGER})
    string(JOIN " " panel ${D_PANEL})
    set(row "{.tag = \"${tag}\"")
    if(NOT D_WINDOW_MANAGER)
        string(APPEND row ", .windowManager = false")
    endif()
    string(APPEND row ", .desktop = {.windowManager = Words(\"${windowManager}\"), .panel = Words(\"${panel}\")")
    string(APPEND row ", .panelClass = QStringLiteral(\"${D_PANEL_CLASS}\")")
    if(D_SESSION_BUS)
        string(APPEND row ", .sessionBus = true")
    endif()
    if(D_SIGNALS_READY)
        string(APPEND row ", .signalsReady = true")
    endif()
    string(JOIN " " session ${D_SESSION})
    string(APPEND row ", .sessions = Words(\"${session}\")")
    string(APPEND row ", .ownHome = true}")
    if(D_DECORATES_ANY_WINDOW)
        string(APPEND row ", .decoratesAnyWindow = true")
    endif()
    if(D_IGNORES_SKIP_TASKBAR)
        string(APPEND row ", .ignoresSkipTaskbar = true")
    endif()
    if(D_KEEPS_NO_STATE)
        string(APPEND row ", .keepsNoState = true")
    endif()
    # RELEASE:WHICH holds on that Debian release only, WHICH alone on every
    # other.
    set(refuses)
    foreach(value IN LISTS D_REFUSES_ICONIFY)
        if(value MATCHES "^([a-z]+):(.+)$")
            if(CMAKE_MATCH_1 STREQUAL TESMO_DEBIAN_RELEASE)
                set(refuses ${CMAKE_MATCH_2})
                break()
            endif()
        else()
            set(refuses ${value})
        endif()
    endforeach()
    set(D_REFUSES_ICONIFY ${refuses})
    if(D_REFUSES_ICONIFY STREQUAL "NONE")
        unset(D_REFUSES_ICONIFY)
    elseif(D_REFUSES_ICONIFY STREQUAL "PATTERN")
        string(APPEND row ", .refusesIconify = Windows::Pattern")
    elseif(D_REFUSES_ICONIFY STREQUAL "DIALOG")
        string(APPEND row ", .refusesIconify = Windows::Dialog")
    elseif(D_REFUSES_ICONIFY STREQUAL "BOTH")
        string(APPEND row ", .refusesIconify = Windows::Both")
    elseif(D_REFUSES_ICONIFY)
        message(FATAL_ERROR "desktop row ${tag}: REFUSES_ICONIFY takes PATTERN, DIALOG, BOTH or NONE")
    endif()
    if(D_ALT_F4_IS_NOT_CLOSE)
        string(APPEND row ", .altF4IsNotClose = true")
    endif()
    if(D_MAPS_NOTHING_OVER_FULL_SCREEN)
        string(APPEND row ", .mapsNothingOverFullScreen = true")
    endif()
    if(D_SLIDES_POINTER)
        string(APPEND row ", .slidesPointer = true")
    endif()
    set(TESMO_DESKTOP_TAGS ${TESMO_DESKTOP_TAGS} ${tag} PARENT_SCOPE)
    set(TESMO_DESKTOP_ROWS "${TESMO_DESKTOP_ROWS}${row}},\n" PARENT_SCOPE)
endfunction()

# With no window manager nothing can iconify a window.
tesmo_desktop(no-wm REFUSES_ICONIFY BOTH)
tesmo_desktop(openbox SESSION openbox WINDOW_MANAGER openbox)
tesmo_desktop(openbox-tint2 SESSION openbox WINDOW_MANAGER openbox PANEL tint2 PANEL_CLASS tint2)
tesmo_desktop(xfwm4-xfce4-panel SESSION xfce WINDOW_MANAGER xfwm4 PANEL xfce4-panel PANEL_CLASS xfce4-panel SESSION_BUS)
tesmo_desktop(kwin SESSION plasmax11 plasma WINDOW_MANAGER kwin_x11 SESSION_BUS)
# mutter on its own, with no shell, leaves both windows as they are.
tesmo_desktop(mutter WINDOW_MANAGER mutter --x11 SESSION_BUS REFUSES_ICONIFY BOTH)
# icewm iconifies the pattern but not the dialog.
tesmo_desktop(icewm SESSION icewm-session WINDOW_MANAGER icewm PANEL_CLASS TaskBar REFUSES_ICONIFY DIALOG)
# i3 has no iconic state at all, and maps no new window over a full-screen
# one that it is not transient for.
tesmo_desktop(i3 SESSION i3 WINDOW_MANAGER i3 -c ${CMAKE_CURRENT_LIST_DIR}/i3.config PANEL_CLASS i3bar REFUSES_ICONIFY BOTH
              MAPS_NOTHING_OVER_FULL_SCREEN)
tesmo_desktop(metacity WINDOW_MANAGER metacity SESSION_BUS)
tesmo_desktop(marco SESSION mate WINDOW_MANAGER marco SESSION_BUS)
tesmo_desktop(fluxbox SESSION fluxbox WINDOW_MANAGER fluxbox)
tesmo_desktop(openbox-lxpanel SESSION openbox WINDOW_MANAGER openbox PANEL lxpanel PANEL_CLASS lxpanel)
tesmo_desktop(jwm SESSION jwm WINDOW_MANAGER jwm)
# pekwm (Debian 13's 0.1.18, seen under load) now and then goes to sleep with
# a click's button press unread, its synchronous button grab frozen, until
# some other event reaches it: it runs beside a desktop clock
# (desktop-clock), as on a user's desktop, where the click then comes
# through within a second.
tesmo_desktop(pekwm SESSION pekwm WINDOW_MANAGER pekwm PANEL ${CMAKE_CURRENT_LIST_DIR}/desktop-clock)
tesmo_desktop(awesome SESSION awesome WINDOW_MANAGER awesome DECORATES_ANY_WINDOW)
tesmo_desktop(fvwm SESSION fvwm WINDOW_MANAGER fvwm PANEL_CLASS FvwmButtons DECORATES_ANY_WINDOW IGNORES_SKIP_TASKBAR)
tesmo_desktop(wmaker SESSION wmaker wmaker-common WINDOW_MANAGER wmaker)
# Whole desktop sessions, with their desktop windows and panels.
tesmo_desktop(xfce4-session SESSION xfce WINDOW_MANAGER xfce4-session PANEL_CLASS xfdesktop SESSION_BUS)
tesmo_desktop(mate-session SESSION mate WINDOW_MANAGER mate-session PANEL_CLASS mate-panel SESSION_BUS)
tesmo_desktop(plasma-x11 SESSION plasmax11 plasma WINDOW_MANAGER startplasma-x11 PANEL_CLASS plasmashell SESSION_BUS)
# cwm iconifies the ICCCM way only: WM_STATE Iconic and an unmap.
tesmo_desktop(cwm SESSION cwm WINDOW_MANAGER cwm)
# xmonad's stock configuration has no EWMH full screen (the pattern goes
# past it), no iconic state, and draws its 1-px border round every window it
# manages, the dialog's too.
tesmo_desktop(xmonad SESSION xmonad WINDOW_MANAGER xmonad DECORATES_ANY_WINDOW REFUSES_ICONIFY BOTH)
# spectrwm tiles every normal window that does not ask to stay above;
# Debian 12's takes no iconify request from a window's client (later ones
# do).
tesmo_desktop(spectrwm SESSION spectrwm WINDOW_MANAGER spectrwm REFUSES_ICONIFY bookworm:BOTH NONE)
# herbstluftwm, with the rules of its stock autostart in place (the wrapper
# says when) and its stock panel up (dzen2, which herbstluftwm recommends:
# the panel pads the monitor once it is there), gives its own border to
# every window whatever its Motif hints ask, and keeps no skip-task-bar
# state.
tesmo_desktop(herbstluftwm SESSION herbstluftwm WINDOW_MANAGER herbstluftwm --autostart ${CMAKE_CURRENT_LIST_DIR}/herbstluftwm.autostart
              SIGNALS_READY PANEL_CLASS dzen DECORATES_ANY_WINDOW IGNORES_SKIP_TASKBAR)
# bspwm with no configuration of its own: one desktop, which it tiles; it
# draws its 1-px border round every window it manages, floating ones too,
# and takes no iconify request.
tesmo_desktop(bspwm SESSION bspwm WINDOW_MANAGER bspwm DECORATES_ANY_WINDOW REFUSES_ICONIFY BOTH)
# enlightenment as after its first start (its stock profile; the wrapper
# says when it is up), whose Alt+F1 to F12 go to desktops 1 to 12, and which
# now and then slides the pointer into a window it gives the focus to.
tesmo_desktop(enlightenment SESSION enlightenment WINDOW_MANAGER ${CMAKE_CURRENT_LIST_DIR}/enlightenment.start SIGNALS_READY
              ALT_F4_IS_NOT_CLOSE SLIDES_POINTER)
# lwm keeps a full-screen window 1 px inside its frame, so the pattern
# covers the screen itself, where nothing iconifies it (the dialog is
# iconified and comes back); lwm frames every window, whatever its Motif
# hints ask.
tesmo_desktop(lwm SESSION lwm WINDOW_MANAGER lwm DECORATES_ANY_WINDOW REFUSES_ICONIFY PATTERN)
# twm, flwm and 9wm have no EWMH full screen (the pattern goes past them,
# where nothing iconifies it; the dialog is iconified and comes back), and
# give every window they manage their title bar or border.
tesmo_desktop(twm SESSION twm WINDOW_MANAGER twm DECORATES_ANY_WINDOW REFUSES_ICONIFY PATTERN)
tesmo_desktop(flwm SESSION flwm WINDOW_MANAGER flwm DECORATES_ANY_WINDOW REFUSES_ICONIFY PATTERN)
tesmo_desktop(9wm WINDOW_MANAGER 9wm DECORATES_ANY_WINDOW REFUSES_ICONIFY PATTERN)
# w9wm, 9wm's descendant, the same (Debian testing has dropped it).
tesmo_desktop(w9wm SESSION w9wm WINDOW_MANAGER w9wm DECORATES_ANY_WINDOW REFUSES_ICONIFY PATTERN RELEASES bookworm trixie)
# subtle tiles with no iconic state, gives every window a 2 px X border and
# keeps only the full-screen state (Debian 13 has no subtle).
tesmo_desktop(subtle SESSION subtle WINDOW_MANAGER subtle DECORATES_ANY_WINDOW IGNORES_SKIP_TASKBAR REFUSES_ICONIFY BOTH RELEASES bookworm forky)

# dwm, ctwm and evilwm keep no skip-task-bar state; dwm draws its 1-px
# border round every window, and neither dwm nor evilwm has an iconic state.
tesmo_desktop(dwm SESSION dwm WINDOW_MANAGER dwm DECORATES_ANY_WINDOW IGNORES_SKIP_TASKBAR REFUSES_ICONIFY BOTH)
tesmo_desktop(ctwm SESSION ctwm WINDOW_MANAGER ctwm IGNORES_SKIP_TASKBAR)
tesmo_desktop(evilwm SESSION evilwm WINDOW_MANAGER evilwm IGNORES_SKIP_TASKBAR REFUSES_ICONIFY BOTH)
# fvwm3's stock configuration: its right panel comes up after fvwm3 has named
# itself; like fvwm it frames the dialog and keeps no skip-task-bar state.
tesmo_desktop(fvwm3 SESSION fvwm3 WINDOW_MANAGER fvwm3 PANEL_CLASS FvwmButtons DECORATES_ANY_WINDOW IGNORES_SKIP_TASKBAR)
# matchbox makes the pattern full screen but writes every window's state
# empty.
tesmo_desktop(matchbox WINDOW_MANAGER matchbox-window-manager KEEPS_NO_STATE)
# blackbox iconifies the pattern but not the dialog.
tesmo_desktop(blackbox SESSION blackbox WINDOW_MANAGER blackbox REFUSES_ICONIFY DIALOG)
# No EWMH full screen: the pattern goes past them, where nothing iconifies
# it; the dialog is iconified and comes back, but under vtwm, which takes no
# iconify request. ratpoison draws its border round every window.
tesmo_desktop(ratpoison WINDOW_MANAGER ratpoison DECORATES_ANY_WINDOW REFUSES_ICONIFY PATTERN)
tesmo_desktop(vtwm WINDOW_MANAGER vtwm REFUSES_ICONIFY BOTH)
tesmo_desktop(miwm SESSION miwm WINDOW_MANAGER miwm REFUSES_ICONIFY PATTERN)
tesmo_desktop(windowlab SESSION windowlab WINDOW_MANAGER windowlab REFUSES_ICONIFY PATTERN)
# AfterStep, as Debian configures it, has no EWMH full screen either and takes
# no iconify request for the dialog; its modules come up after it has named
# itself (the wrapper says when they are done), and its Alt+F4 destroys the
# window's client.
tesmo_desktop(afterstep SESSION AfterStep WINDOW_MANAGER ${CMAKE_CURRENT_LIST_DIR}/afterstep.start SIGNALS_READY ALT_F4_IS_NOT_CLOSE
              REFUSES_ICONIFY BOTH)

file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/desktop_rows.inc
     CONTENT "// Made from tests/e2e/desktops.cmake, where the rows are edited.\n@TESMO_DESKTOP_ROWS@" @ONLY)
