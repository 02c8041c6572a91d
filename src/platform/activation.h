// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

namespace tesmo {

class WindowBackend;

// Raises the window and asks for it to become the active window, and asks
// again a few times while it is not: under load xfwm4 sometimes lets the
// focus fall to a window of its own after the program's request, when the
// window hidden in the same step had the focus, and leaves its panel over a
// full-screen window that is not active. It does so even after granting the
// focus, so where the active client can be told (X11) the watch goes on for
// its whole time, unless another program's window becomes the active one.
class Activator : public QObject {
public:
    Activator(QWidget& window, const WindowBackend& backend);

    void request();
    // Whether the watch after the last request is still going on.
    [[nodiscard]] bool asking() const { return retry_.isActive(); }

private:
    void retry();

    QWidget& window_;
    const WindowBackend& backend_;
    QTimer retry_;
    int retriesLeft_ = 0;
    bool granted_ = false;
};

} // namespace tesmo
