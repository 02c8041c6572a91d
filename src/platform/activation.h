// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

class QWidget;

namespace tesmo {

class WindowBackend;

// What the activation watch does after one look at the window.
enum class ActivationStep : std::uint8_t {
    // The watch ends.
    Done,
    // The window is active; it is looked at again.
    Watch,
    // The window is asked again to become active.
    AskAgain,
};

// Where the window system cannot tell which client is active, the watch
// ends once the window is.
[[nodiscard]] constexpr ActivationStep ActivationStepWhereActiveClientUnknown(bool active)
{
    return active ? ActivationStep::Done : ActivationStep::AskAgain;
}

// Raises the window and asks for it to become the active window, and asks
// again a few times while the window manager has not made it so; the
// backend says how long the watch goes on.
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
