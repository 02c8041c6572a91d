// SPDX-License-Identifier: MIT
#pragma once

#include "activation.h"
#include "window_policy.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <utility>

class QScreen;
class QWidget;

namespace tesmo {

// The part of a window's policy that speaks one window system. The default
// is what Qt alone does, as on its offscreen platform.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    // Before every map, and right after it.
    virtual void beforeMap() {}
    virtual void afterMap() {}
    // Right before the window is hidden, and after.
    virtual void beforeHide() {}
    virtual void afterHide() {}
    // The window now stands at its geometry; place is where it was asked to
    // be (the dialog's, empty for the pattern). Returns whether it asked the
    // window system to put the window right.
    virtual bool placeAgain(const QRect& /*place*/) { return false; }

    // After an iconify was undone as Qt undoes it: whatever else the window
    // system needs to show the window again, and a watch of the way back.
    // Returns whether the window has to be shown anew instead, as a new
    // window, since what the window system reported of the iconify says
    // that nothing brings this one back.
    [[nodiscard]] virtual bool bringBack() { return false; }
    // Right after the hide of a window shown anew: the window system's
    // window is given up, so that the show makes a new one.
    virtual void giveUpWindow() {}
    // A while after the shown window lost the focus, with the activation
    // watch over: whether the window manager left it where the window
    // cannot get out itself, so that it is shown anew.
    [[nodiscard]] virtual bool lostToWindowManager() { return false; }
    // Calls then once the window system has let go of the window the program
    // hid before, but only for what it was seen to do with hidden windows:
    // mapped again before that, a window may be left on screen unmanaged, or
    // be mapped inside the frame the window manager is about to drop (ICCCM
    // asks a client to wait). At once where nothing holds it.
    virtual void whenLetGo(const std::function<void()>& then) { then(); }
    // Calls then once the window manager has finished taking in the window
    // shown last, so that a hide does not come half way through it; at once
    // where nothing is awaited, or once waited for long enough.
    virtual void whenTakenIn(const std::function<void()>& then) { then(); }
    // Qt took a new state of the shown window from the window system, other
    // than an iconify.
    virtual void stateChanged() {}
    // Whether the window system last reported the window mapped; where it
    // reports nothing of the kind, a shown window counts as on screen.
    [[nodiscard]] virtual bool reportedMapped() const { return true; }
    // Whether the minimised state Qt took from the window system is an
    // iconify of the window on screen, not a step of its way there.
    [[nodiscard]] virtual bool iconifiedOnScreen() const { return reportedMapped(); }
    // Called, outside Qt's event handling, when the window system iconified
    // the window without Qt taking it for minimised (an unmap the program
    // did not ask for).
    void setIconifiedHandler(std::function<void()> handler) { iconified_ = std::move(handler); }
    // Called, outside Qt's event handling, when what the window system
    // reported on the way back from an iconify says that nothing brings the
    // window back (held back, or still iconified at the wait's bound): the
    // window is shown anew.
    void setHeldBackHandler(std::function<void()> handler) { heldBack_ = std::move(handler); }
    // Called when the window system reports the window mapped: where it now
    // stands may not have come with a move event while it was still hidden.
    void setMappedHandler(std::function<void()> handler) { mapped_ = std::move(handler); }
    // Called when the window system reports that the window lost the
    // keyboard focus, which Qt does not always pass on.
    void setFocusLostHandler(std::function<void()> handler) { focusLost_ = std::move(handler); }

    // What the activation watch does after a look, from whether the window
    // is active now and whether it was at an earlier look of this watch.
    // Asked from a timer: nothing here throws.
    [[nodiscard]] virtual ActivationStep activationStep(bool active, bool /*grantedBefore*/) const
    {
        return ActivationStepWhereActiveClientUnknown(active);
    }

    [[nodiscard]] virtual DrawingSurface drawingSurface(QScreen& screen);
    [[nodiscard]] virtual QImage directImage(QSize /*pixelSize*/) { return {}; }
    virtual void present() {}

protected:
    void iconified() const
    {
        if (iconified_)
            iconified_();
    }
    void heldBack() const
    {
        if (heldBack_)
            heldBack_();
    }
    void mapped() const
    {
        if (mapped_)
            mapped_();
    }
    void focusLost() const
    {
        if (focusLost_)
            focusLost_();
    }

private:
    std::function<void()> iconified_;
    std::function<void()> heldBack_;
    std::function<void()> mapped_;
    std::function<void()> focusLost_;
};

// The backend for the window system the program runs on.
std::unique_ptr<WindowBackend> MakeWindowBackend(QWidget& window, WindowRole role);

} // namespace tesmo
