# SPDX-License-Identifier: MIT
# The session harnesses, shared by the tests (tests/CMakeLists.txt) and the
# benchmarks (bench/CMakeLists.txt), which the bench preset builds without
# the tests: whichever comes first defines them.
include_guard(GLOBAL)
set(TESMO_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})

# The independent picture model, the process helpers both sessions share, and
# the X session harness.
add_library(tesmo_session_support STATIC
    ${TESMO_SUPPORT_DIR}/dialog_geometry.h
    ${TESMO_SUPPORT_DIR}/reference_picture.cpp ${TESMO_SUPPORT_DIR}/reference_picture.h
    ${TESMO_SUPPORT_DIR}/session_process.cpp ${TESMO_SUPPORT_DIR}/session_process.h
    ${TESMO_SUPPORT_DIR}/x_session.cpp ${TESMO_SUPPORT_DIR}/x_session.h
    ${TESMO_SUPPORT_DIR}/x_map_watch.cpp ${TESMO_SUPPORT_DIR}/x_map_watch.h
    ${TESMO_SUPPORT_DIR}/x_window_watch.cpp ${TESMO_SUPPORT_DIR}/x_window_watch.h)
target_include_directories(tesmo_session_support PUBLIC ${TESMO_SUPPORT_DIR})
find_package(Threads REQUIRED)
target_link_libraries(tesmo_session_support PUBLIC Qt6::Gui PRIVATE tesmo_warnings PkgConfig::XCB Threads::Threads)

# The window-background colour a desktop's platform theme gives, for the
# model of the picture under that desktop.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
add_executable(tesmo_window_background_probe ${TESMO_SUPPORT_DIR}/window_background_probe.cpp)
target_link_libraries(tesmo_window_background_probe PRIVATE Qt6::Widgets tesmo_warnings)

# Headless Wayland compositors for end-to-end runs, and the virtual pointer
# and keyboard that drive them.
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
pkg_check_modules(WAYLAND_INPUT REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
add_executable(tesmo_wayland_input ${TESMO_SUPPORT_DIR}/wayland_input.cpp)
target_link_libraries(tesmo_wayland_input PRIVATE PkgConfig::WAYLAND_INPUT tesmo_warnings)
add_library(tesmo_wayland_session_support STATIC
    ${TESMO_SUPPORT_DIR}/dialog_pixels.cpp ${TESMO_SUPPORT_DIR}/dialog_pixels.h
    ${TESMO_SUPPORT_DIR}/mutter_session.cpp ${TESMO_SUPPORT_DIR}/mutter_session.h
    ${TESMO_SUPPORT_DIR}/wayland_session.cpp ${TESMO_SUPPORT_DIR}/wayland_session.h)
target_link_libraries(tesmo_wayland_session_support PUBLIC tesmo_session_support PRIVATE Qt6::DBus tesmo_warnings)
target_compile_definitions(tesmo_wayland_session_support PRIVATE
    TESMO_WAYLAND_INPUT="$<TARGET_FILE:tesmo_wayland_input>")
