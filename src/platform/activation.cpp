// SPDX-License-Identifier: MIT
#include "activation.h"

#include "window_backend.h"

#include <QWidget>

namespace tesmo {

namespace {

constexpr int kActivationRetryMs = 100;
constexpr int kActivationRetries = 20;

} // namespace

Activator::Activator(QWidget& window, const WindowBackend& backend) : window_(window), backend_(backend)
{
    retry_.setInterval(kActivationRetryMs);
    connect(&retry_, &QTimer::timeout, this, &Activator::retry);
}

void Activator::request()
{
    window_.raise();
    window_.activateWindow();
    retriesLeft_ = kActivationRetries;
    granted_ = false;
    retry_.start();
}

void Activator::retry()
{
    if (!window_.isVisible() || retriesLeft_-- <= 0) {
        retry_.stop();
        return;
    }
    // Qt's idea of the active window is no guide there: it may take the
    // window for active with the focus on the root window.
    if (retriesLeft_ == kActivationRetries / 2)
        backend_.takeUnheldFocus();
    switch (backend_.activationStep(window_.isActiveWindow(), granted_)) {
    case ActivationStep::Done:
        retry_.stop();
        return;
    case ActivationStep::Watch:
        granted_ = true;
        return;
    case ActivationStep::AskAgain:
        break;
    }
    window_.raise();
    window_.activateWindow();
}

} // namespace tesmo
