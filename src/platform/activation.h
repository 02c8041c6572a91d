// SPDX-License-Identifier: MIT
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>

class QEvent;
class QWidget;

namespace tesmo {

class WindowBackend;

// What the activation watch does after one look at the window.
enum class ActivationStep : std::uint8_t {
    // The watch ends.
    Done,
    // The window is active; it is looked at again should it lose that.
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
// backend says how long the watch goes on. An active window is not looked
// at again until Qt says it lost that, so that a shown window costs nothing
// once it is active.
class Activator : public QObject {
public:
    Activator(QWidget& window, const WindowBackend& backend);

    void request();
    // Whether the watch after the last request is still going on.
    [[nodiscard]] bool asking() const { return !watchEnd_.hasExpired(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void look();
    void ask();
    void stop();

    QWidget& window_;
    const WindowBackend& backend_;
    // The looks while the window is not active.
    QTimer retry_;
    // Expired when no watch goes on.
    QDeadlineTimer watchEnd_;
    bool granted_ = false;
};

} // namespace tesmo
