// SPDX-License-Identifier: MIT
#include "activation.h"

#include "window_backend.h"

#include <QEvent>
#include <QWidget>

namespace tesmo {

namespace {

// How often a window not yet active is asked again, and how long after a
// request a window manager that takes the activation back is watched for.
constexpr int kActivationRetryMs = 100;
constexpr int kActivationWatchMs = 2000;

} // namespace

Activator::Activator(QWidget& window, const WindowBackend& backend) : window_(window), backend_(backend)
{
    retry_.setInterval(kActivationRetryMs);
    connect(&retry_, &QTimer::timeout, this, &Activator::look);
    window_.installEventFilter(this);
}

void Activator::request()
{
    watchEnd_.setRemainingTime(kActivationWatchMs);
    granted_ = false;
    ask();
    retry_.start();
}

// A window that lost the activation during the watch is looked at again as
// one not yet active is: a loss the window manager undoes at once (on its way
// back from an iconify) is no reason to ask again.
bool Activator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &window_ && event->type() == QEvent::WindowDeactivate && asking() && !retry_.isActive())
        retry_.start();
    return QObject::eventFilter(watched, event);
}

void Activator::look()
{
    if (!asking() || !window_.isVisible()) {
        stop();
        return;
    }
    switch (backend_.activationStep(window_.isActiveWindow(), granted_)) {
    case ActivationStep::Done:
        stop();
        return;
    case ActivationStep::Watch:
        granted_ = true;
        retry_.stop();
        return;
    case ActivationStep::AskAgain:
        ask();
        return;
    }
}

void Activator::ask()
{
    window_.raise();
    window_.activateWindow();
}

void Activator::stop()
{
    watchEnd_ = QDeadlineTimer();
    retry_.stop();
}

} // namespace tesmo
