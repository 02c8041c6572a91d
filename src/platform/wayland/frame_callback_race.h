// SPDX-License-Identifier: MIT
#pragma once

class QWindow;

namespace tesmo::wayland {

// Qt 6.3.0 to 6.4.2 destroy a window's pending frame callback on the main
// thread when the window is hidden or destroyed, while the thread that takes
// Qt's frame callbacks may be destroying the same callback as it arrives:
// libwayland then aborts on a proxy freed twice ("wl_proxy_unref: Assertion
// ... failed", seen on "OK" about once in 220 round trips; fixed in Qt 6.4.3
// and 6.5.0). So before a window is hidden, this waits, for a bounded time,
// until the compositor has answered the window's last frame: with no frame
// callback pending, the hide has nothing to race with. It does nothing with
// any other Qt version.
void AwaitFrameCallback(QWindow& window);

} // namespace tesmo::wayland
