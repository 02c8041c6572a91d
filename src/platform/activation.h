// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

namespace tesmo {

class WindowBackend;

// Raises the window and asks for it to become the active window, and asks
// again a few times while the window manager has not made it so
// (NextActivationStep tells which window manager needs it and how long the
// watch goes on).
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
