// SPDX-License-Identifier: MIT
#include "frame_callback_race.h"

#include <QObject>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <dlfcn.h>

namespace tesmo::wayland {

namespace {

// Qt 6.3.0 to 6.4.2, as src/platform/CMakeLists.txt finds.
constexpr bool kQtRacesOnFrameCallbacks = TESMO_QT_FRAME_CALLBACK_RACE;

// A frame callback the compositor has not answered in this long is one it
// will not answer soon: Qt itself takes the window for not exposed after
// 100 ms.
constexpr int kFrameCallbackWaitMs = 200;

// QtWaylandClient::QWaylandWindow::waitForFrameSync(int), which waits under
// the window's frame lock until no frame callback is pending (true) or the
// time is up (false). Debian 12 ships no private headers of QtWaylandClient,
// so it is looked up in the library that the Wayland platform plugin has
// already loaded; the package depends on the exact qt6-wayland it was built
// with. Null where it is missing.
using WaitForFrameSync = bool (*)(void* window, int timeoutMs);

WaitForFrameSync LookUpWaitForFrameSync()
{
    void* library = dlopen("libQt6WaylandClient.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    // Itanium C++ ABI: a non-virtual member function takes the object as its
    // first argument. The library stays loaded as long as the plugin.
    void* symbol = dlsym(library, "_ZN15QtWaylandClient14QWaylandWindow16waitForFrameSyncEi");
    dlclose(library);
    return reinterpret_cast<WaitForFrameSync>(symbol);
}

} // namespace

void AwaitFrameCallback(QWindow& window)
{
    if constexpr (!kQtRacesOnFrameCallbacks)
        return;
    static const WaitForFrameSync wait = LookUpWaitForFrameSync();
    QPlatformWindow* platform = window.handle();
    if (!wait || !platform)
        return;
    // In these versions QtWaylandClient::QWaylandWindow derives from QObject
    // first and QPlatformWindow second, and the subclasses Qt makes add no
    // base of their own: the whole object starts where its QObject does,
    // which is what the call needs. Anything else is left alone.
    auto* object = dynamic_cast<QObject*>(platform);
    if (!object || !object->inherits("QtWaylandClient::QWaylandWindow") ||
        static_cast<void*>(object) != dynamic_cast<void*>(platform))
        return;
    wait(object, kFrameCallbackWaitMs);
}

} // namespace tesmo::wayland
