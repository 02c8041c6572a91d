// SPDX-License-Identifier: MIT
#pragma once

#include "platform/window_backend.h"
#include "shared_picture.h"
#include "window_manager_workarounds.h"

#include <QAbstractNativeEventFilter>
#include <QTimer>

#include <xcb/xcb.h>

#include <functional>
#include <utility>
#include <vector>

namespace tesmo::x11 {

class Connection;

// A window of the program on X11, under any window manager or none: the
// EWMH, ICCCM and Motif requests of its role, before and after every map.
class X11Window : public WindowBackend, public QAbstractNativeEventFilter {
public:
    X11Window(QWidget& window, WindowRole role, Connection& connection);
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    void beforeMap() override;
    void afterMap() override;
    bool placeAgain(const QRect& place) override;
    [[nodiscard]] bool bringBack() override;
    void giveUpWindow() override;
    [[nodiscard]] bool lostToWindowManager() override;
    void stateChanged() override;
    void whenLetGo(const std::function<void()>& then) override;
    void whenTakenIn(const std::function<void()>& then) override;
    void afterHide() override;
    [[nodiscard]] bool reportedMapped() const override;
    [[nodiscard]] bool iconifiedOnScreen() const override;
    [[nodiscard]] ActivationStep activationStep(bool active, bool grantedBefore) const override;
    [[nodiscard]] DrawingSurface drawingSurface(QScreen& screen) override;
    [[nodiscard]] QImage directImage(QSize pixelSize) override;
    void present() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    [[nodiscard]] xcb_window_t id() const;
    [[nodiscard]] bool coversItself() const;
    void stayOffTaskbars() const;
    void clearCaption() const;
    void askNoDecorations() const;
    void coverScreenItself();
    void lookAtFullScreen();
    void lookAtStates();
    [[nodiscard]] WayBackSeen wayBackSeen(bool markedForAttention) const;
    void lookForHoldBack();
    void lookAtWayBack();
    void finishRestore();
    bool askPlace(QPoint topLeft);
    void lookAtPlace(bool answered);
    void raiseCover();
    void withdrawalSeen();
    void runAfterWithdrawal();
    void takenInSeen();
    void runAfterTakeIn();
    void takeUnheldFocus();
    [[nodiscard]] bool anotherClientIsActive() const;
    [[nodiscard]] bool isDesktopOrPanel(xcb_window_t window) const;
    void showPicture();

    QWidget& window_;
    WindowRole role_;
    Connection& connection_;
    // Whether the X server last reported the window mapped, and whether it
    // gave it the keyboard focus since the last map.
    bool mapped_ = false;
    // Whether the window manager wrote WM_STATE since the window's map.
    bool stateWrittenSinceMap_ = false;
    bool focusedSinceMap_ = false;
    // The bound of the wait for the focus after the window manager's map.
    QTimer focusWait_;
    // On the way back from an iconify, from the program's request until the
    // window is shown anew or looked at once more: whether the window
    // manager had left the window mapped.
    bool onWayBack_ = false;
    bool leftMappedIconic_ = false;
    // The bound of the wait for the window manager to carry out the way
    // back (the window mapped and given the focus) or to hold it back.
    QTimer restoreWait_;
    // Whether the window stands inside a window manager's frame, as the X
    // server last reported.
    bool reparented_ = false;
    // Whether the window was hidden by the program since its last map, and
    // whether the window manager has written its WM_STATE since.
    bool withdrawn_ = false;
    bool withdrawalStateSeen_ = false;
    // How many more times this hide withdraws the window again where the
    // window manager mapped it back (WithdrawAgain).
    int withdrawalsAgainLeft_ = 0;
    // What waits for the window manager to let go of the hidden window, and
    // the wait's bound.
    std::function<void()> afterWithdrawal_;
    QTimer withdrawalWait_;
    // Whether the window manager has written WM_STATE since the last show (or
    // was waited for long enough), what waits for that, and the wait's bound.
    bool takenIn_ = false;
    std::function<void()> afterTakeIn_;
    QTimer takeInWait_;
    // The bound of the wait for the window manager's answer to the dialog's
    // put-back, whether that answer is still to come (also past the bound),
    // the place and the request's number, what the window manager means by
    // a place and the X border it gives the window.
    QTimer placeCheck_;
    bool placeAnswerDue_ = false;
    QRect placeAsked_;
    std::uint32_t placeRequest_ = 0;
    int placeLooksLeft_ = 0;
    PlaceMeaning placeMeaning_ = PlaceMeaning::Unknown;
    int placeBorder_ = 0;
    // The window manager's last synthetic ConfigureNotify of the window:
    // where it said the window stands (AnswersPlaceRequest).
    QRect lastSynthetic_;
    // Whether the window has an X border, as the X server last reported.
    bool bordered_ = false;
    // The pattern's one wait for the window manager's full screen, the bound
    // of the wait for its report of it.
    QTimer fullScreenWait_;
    bool fullScreenChecked_ = false;
    // Whether the window manager was seen to write the pattern's states
    // over with the skip states alone.
    bool statesOverwritten_ = false;
    // The pattern covering the screen itself: the X window told when it is
    // obscured, whether it is obscured and has the keyboard focus, the guard
    // between two raises, with one raise waiting, and the raises this
    // showing has left.
    xcb_window_t obscuringWatched_ = XCB_WINDOW_NONE;
    bool obscured_ = false;
    bool hasFocus_ = false;
    QTimer raiseGuard_;
    bool raisePending_ = false;
    int raisesLeft_ = 0;
    // Other clients' windows that took the focus, and whether each is a
    // desktop or a panel: asked once each.
    mutable std::vector<std::pair<xcb_window_t, bool>> shellWindows_;
    // The pattern's picture where the server shows it from shared memory,
    // whether it is drawn, and the window's size as the server last
    // reported it.
    std::unique_ptr<SharedPicture> picture_;
    bool pictureDrawn_ = false;
    QSize serverSize_;
};

} // namespace tesmo::x11
