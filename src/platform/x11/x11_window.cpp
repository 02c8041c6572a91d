// SPDX-License-Identifier: MIT
#include "x11_window.h"

#include "window_manager_workarounds.h"
#include "x11_connection.h"

#include "platform/screens.h"

#include <QCoreApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>
#include <utility>

namespace tesmo::x11 {

namespace {

// How long a window manager that lists EWMH full screen may take, from its
// map of the pattern the first time, to report it covering the screen
// before the pattern does it itself.
constexpr int kFullScreenWaitMs = 3000;
// How long a window manager may take to answer the dialog's request to be
// put back in place (with a ConfigureNotify, real or, where it leaves the
// window as it was, synthetic as ICCCM asks) before the window is looked at
// all the same: some send nothing for a request that changes nothing (see
// PutUndecoratedWindowBackInPlace).
constexpr int kPlaceAnswerWaitMs = 1000;
// Other clients' windows whose type is kept: reserved up front, so that a
// look from a timer never allocates for it.
constexpr std::size_t kShellWindowsKept = 16;
// The least time between two raises of the pattern that covers the screen
// itself, and how many one showing makes at most: a window manager raising
// its own windows back (RaiseCoverOverWindowManagerWindows) cannot make the
// two loop.
constexpr int kRaiseGuardMs = 250;
constexpr int kRaisesPerShowing = 10;
// How long a window manager may take to carry out the program's request to
// show an iconified window again (the window mapped and focused), or to say
// that it holds the window back, before the window is looked at.
constexpr int kRestoreWaitMs = 1000;
// How long a window manager may take to let go of a withdrawn window before
// it is mapped again all the same.
constexpr int kWithdrawalWaitMs = 1000;
// How long a window manager may take to write WM_STATE of a shown window
// before the window is hidden all the same.
constexpr int kTakeInWaitMs = 1000;
// How long a window the window manager mapped may wait for the keyboard
// focus before it takes the focus that nobody holds itself
// (TakeFocusNoClientHolds).
constexpr int kFocusWaitMs = 1000;

} // namespace

X11Window::X11Window(QWidget& window, WindowRole role, Connection& connection)
    : window_(window), role_(role), connection_(connection)
{
    // Without EWMH full screen the pattern is a window no window manager
    // touches: at the screen's geometry, above the rest, taking the keyboard
    // focus itself (as Qt does for such a window).
    if (role_ == WindowRole::FullScreenPattern && CoverScreenItself(connection_))
        window_.setWindowFlag(Qt::BypassWindowManagerHint, true);
    shellWindows_.reserve(kShellWindowsKept);
    fullScreenWait_.setSingleShot(true);
    fullScreenWait_.setInterval(kFullScreenWaitMs);
    QObject::connect(&fullScreenWait_, &QTimer::timeout, &fullScreenWait_, [this] { coverScreenItself(); });
    raiseGuard_.setSingleShot(true);
    raiseGuard_.setInterval(kRaiseGuardMs);
    QObject::connect(&raiseGuard_, &QTimer::timeout, &raiseGuard_, [this] {
        if (std::exchange(raisePending_, false))
            raiseCover();
    });
    placeCheck_.setSingleShot(true);
    placeCheck_.setInterval(kPlaceAnswerWaitMs);
    QObject::connect(&placeCheck_, &QTimer::timeout, &placeCheck_, [this] { lookAtPlace(false); });
    restoreWait_.setSingleShot(true);
    restoreWait_.setInterval(kRestoreWaitMs);
    QObject::connect(&restoreWait_, &QTimer::timeout, &restoreWait_, [this] { finishRestore(); });
    withdrawalWait_.setSingleShot(true);
    withdrawalWait_.setInterval(kWithdrawalWaitMs);
    QObject::connect(&withdrawalWait_, &QTimer::timeout, &withdrawalWait_, [this] { runAfterWithdrawal(); });
    takeInWait_.setSingleShot(true);
    takeInWait_.setInterval(kTakeInWaitMs);
    QObject::connect(&takeInWait_, &QTimer::timeout, &takeInWait_, [this] { runAfterTakeIn(); });
    focusWait_.setSingleShot(true);
    focusWait_.setInterval(kFocusWaitMs);
    QObject::connect(&focusWait_, &QTimer::timeout, &focusWait_, [this] { takeUnheldFocus(); });
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Window::~X11Window()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

xcb_window_t X11Window::id() const
{
    return static_cast<xcb_window_t>(window_.winId());
}

// The pattern as a window no window manager manages, covering the screen.
bool X11Window::coversItself() const
{
    return window_.windowFlags().testFlag(Qt::BypassWindowManagerHint);
}

void X11Window::beforeMap()
{
    // Window managers drop _NET_WM_STATE when a window is withdrawn, so this
    // is written before every map.
    stayOffTaskbars();
    clearCaption();
    focusedSinceMap_ = false;
    takenIn_ = false;
    if (role_ == WindowRole::FixedDialog)
        askNoDecorations();
    // A window shown anew is a new X window, with no background yet.
    showPicture();
    connection_.flush();
}

void X11Window::afterMap()
{
    KeepSkipTaskbarAfterMap(connection_, id());
    if (role_ != WindowRole::FullScreenPattern)
        return;
    if (coversItself()) {
        raisesLeft_ = kRaisesPerShowing;
        if (std::exchange(obscuringWatched_, id()) != id())
            WatchCoverObscured(connection_, id());
        return;
    }
    KeepFullScreenAfterMap(connection_, id());
    if (!fullScreenChecked_)
        fullScreenWait_.start();
}

// Until the window manager first reports the pattern covering the screen in
// full-screen state, every change of its place or states is looked at; one
// round trip for each at the screen's geometry, none after.
void X11Window::lookAtFullScreen()
{
    QMetaObject::invokeMethod(
        &fullScreenWait_,
        [this] {
            QScreen* screen = window_.screen();
            if (!fullScreenWait_.isActive() || !mapped_ || !screen || window_.geometry() != screen->geometry())
                return;
            // States written back are looked at again when the property's
            // change is reported.
            if (KeepFullScreenStateBesideSkipTaskbar(window_, connection_, id())) {
                statesOverwritten_ = true;
                return;
            }
            if (window_.isFullScreen() && CoversScreenWhereServerHasIt(window_, *screen, connection_, id())) {
                fullScreenWait_.stop();
                fullScreenChecked_ = true;
            }
        },
        Qt::QueuedConnection);
}

// A window manager that lists full screen but leaves the pattern smaller
// than the screen, or off its corner, is not asked again: from then on the
// pattern covers the screen as it does where full screen is not listed.
// Once, so nothing loops.
void X11Window::coverScreenItself()
{
    fullScreenChecked_ = true;
    QScreen* screen = window_.screen();
    if (!window_.isVisible() || !screen)
        return;
    if (CoversScreenWhereServerHasIt(window_, *screen, connection_, id())) {
        // Seen once, the overwrite is watched for from then on.
        if (KeepFullScreenStateBesideSkipTaskbar(window_, connection_, id()))
            statesOverwritten_ = true;
        return;
    }
    // Between the managed window's unmap and the cover's map nothing of the
    // program would be on screen: a curtain of its own holds the picture
    // there until the cover is mapped over it.
    const xcb_window_t curtain = connection_.mapCurtain();
    window_.hide();
    GiveUpWindowTheWindowManagerHeld(window_);
    window_.setWindowFlag(Qt::BypassWindowManagerHint, true);
    window_.setGeometry(screen->geometry());
    window_.show();
    connection_.destroyWindow(curtain);
}

// The window hidden is destroyed, and what the X server reported of it goes
// with it: the next show maps a window no window manager has seen, with
// nothing to wait for.
void X11Window::giveUpWindow()
{
    GiveUpWindowTheWindowManagerHeld(window_);
    mapped_ = false;
    lastSynthetic_ = {};
    onWayBack_ = false;
    reparented_ = false;
    withdrawn_ = false;
    withdrawalStateSeen_ = false;
    obscured_ = false;
    hasFocus_ = false;
}

bool X11Window::bringBack()
{
    if (window_.internalWinId() == 0)
        return false;
    onWayBack_ = true;
    leftMappedIconic_ = mapped_;
    if (HeldBackFromWayBack(wayBackSeen(false)))
        return true;
    if (!mapped_)
        MapAndActivateIconified(connection_, id());
    restoreWait_.start();
    return false;
}

WayBackSeen X11Window::wayBackSeen(bool markedForAttention) const
{
    return {leftMappedIconic_, connection_.supports(Atom::NetActiveWindow), markedForAttention};
}

void X11Window::stateChanged()
{
    // A pattern Qt still takes for full screen costs no round trip.
    if (role_ == WindowRole::FullScreenPattern && mapped_ && !window_.isFullScreen() && !coversItself() &&
        KeepFullScreenStateBesideSkipTaskbar(window_, connection_, id()))
        statesOverwritten_ = true;
}

// ICCCM: a client withdraws a window by unmapping it, and waits for the
// window manager to say so in WM_STATE before it maps the window again. A
// window mapped sooner is mapped inside the frame the window manager then
// drops, and so left on screen unmanaged (the likely cause of a pattern seen
// so, see WindowManagerLetGo). The program's own switch back to a window it
// hid waits only for what the window manager was seen to do with withdrawn
// windows: no round trip, and no wait where it leaves them alone.
void X11Window::whenLetGo(const std::function<void()>& then)
{
    if (coversItself() || !withdrawn_) {
        then();
        return;
    }
    afterWithdrawal_ = then;
    if (WindowManagerLetGo({reparented_, withdrawalStateSeen_}, connection_.withdrawalHabits())) {
        runAfterWithdrawal();
        return;
    }
    withdrawalWait_.start();
}

void X11Window::withdrawalSeen()
{
    if (!afterWithdrawal_ || !WindowManagerLetGo({reparented_, withdrawalStateSeen_}, connection_.withdrawalHabits()))
        return;
    withdrawalWait_.stop();
    // Queued: not from inside Qt's event handling.
    QMetaObject::invokeMethod(
        &withdrawalWait_, [this] { runAfterWithdrawal(); }, Qt::QueuedConnection);
}

// Let go of, or waited for long enough: either way the window is mapped
// now, and a later show does not wait for this hide again.
void X11Window::runAfterWithdrawal()
{
    withdrawalWait_.stop();
    withdrawn_ = false;
    if (std::function<void()> then = std::exchange(afterWithdrawal_, nullptr))
        then();
}

// Where the window manager writes WM_STATE as it takes a window in (see
// WindowManagerTookIn), no hide comes before that.
void X11Window::whenTakenIn(const std::function<void()>& then)
{
    if (coversItself() || WindowManagerTookIn(takenIn_, connection_.takeInHabits())) {
        then();
        return;
    }
    afterTakeIn_ = then;
    takeInWait_.start();
}

void X11Window::takenInSeen()
{
    if (!afterTakeIn_)
        return;
    takeInWait_.stop();
    // Queued: not from inside Qt's event handling.
    QMetaObject::invokeMethod(
        &takeInWait_, [this] { runAfterTakeIn(); }, Qt::QueuedConnection);
}

// Written, or waited for long enough: either way a hide of this showing does
// not wait again.
void X11Window::runAfterTakeIn()
{
    takeInWait_.stop();
    takenIn_ = true;
    if (std::function<void()> then = std::exchange(afterTakeIn_, nullptr))
        then();
}

// At the bound of the wait for the way back: what the window manager left
// undone of it is put right where the window can do it itself, else the
// window is shown anew (still iconified, or the focus kept from it).
void X11Window::finishRestore()
{
    if (!onWayBack_ || !window_.isVisible())
        return;
    onWayBack_ = false;
    // Qt's own idea of the active window is no guide: it goes on taking the
    // window for active when the window manager puts the focus on a window of
    // its own.
    if (!mapped_ || StaysIconicAfterRestore(connection_, id()) || MarkedForAttention(connection_, id())) {
        heldBack();
        return;
    }
    TakeFocusLeftBehindAfterRestore(connection_, id());
}

// Mapped and given the keyboard focus, the window is back, unless the window
// manager still holds it iconic (StaysIconicAfterRestore): then the bound
// has its say.
void X11Window::lookAtWayBack()
{
    QMetaObject::invokeMethod(
        &restoreWait_,
        [this] {
            if (!onWayBack_ || !mapped_ || !hasFocus_ || !window_.isVisible() ||
                StaysIconicAfterRestore(connection_, id()))
                return;
            onWayBack_ = false;
            restoreWait_.stop();
        },
        Qt::QueuedConnection);
}

bool X11Window::lostToWindowManager()
{
    // A window the focus came back to costs no round trip.
    return mapped_ && !hasFocus_ && NamedActiveWithoutFocus(connection_, id());
}

// Qt follows the iconic state only from _NET_WM_STATE_HIDDEN where the window
// manager lists it; a window manager may list it and still iconify the ICCCM
// way (WM_STATE Iconic and an unmap, MapAndActivateIconified), and Qt's
// window stays "visible" and normal. An unmap of a window Qt still shows is
// one the program did not ask for.
bool X11Window::reportedMapped() const
{
    return mapped_ || (role_ == WindowRole::FixedDialog && MapsNothingOverFullScreen(connection_.windowManagerName()));
}

bool X11Window::iconifiedOnScreen() const
{
    return IconifiedAfterMap(mapped_, stateWrittenSinceMap_);
}

// Unmapped as far as the program is concerned from its own request on: a
// show that follows before the server's report must not take the window for
// one still on screen.
void X11Window::afterHide()
{
    // A look due from this showing says nothing of the next one: come while
    // the window was shown again and not yet mapped, it took the window for
    // one the window manager held back and withdrew it again (seen under
    // load: the dialog unmapped for 2-5 ms a second after an iconify).
    restoreWait_.stop();
    onWayBack_ = false;
    focusWait_.stop();
    placeCheck_.stop();
    placeAnswerDue_ = false;
    mapped_ = false;
    withdrawn_ = true;
    withdrawalStateSeen_ = false;
    withdrawalsAgainLeft_ = kWithdrawalsAgainPerHide;
}

bool X11Window::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto own = static_cast<xcb_window_t>(window_.internalWinId());
    if (own == XCB_WINDOW_NONE)
        return false;
    switch (event->response_type & ~0x80) {
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == own) {
            if (WithdrawAgain(window_.isVisible(), withdrawn_, withdrawalsAgainLeft_)) {
                --withdrawalsAgainLeft_;
                // The window manager's answer to this withdrawal is the one
                // the next show waits for.
                withdrawalStateSeen_ = false;
                connection_.withdraw(own);
                break;
            }
            mapped_ = true;
            stateWrittenSinceMap_ = false;
            withdrawn_ = false;
            // A window the X server focused since the program's map waits
            // for nothing: FocusIn of a window comes only after its map.
            if (!focusedSinceMap_)
                focusWait_.start();
            mapped();
            // The wait for full screen counts from the window manager's map.
            if (fullScreenWait_.isActive()) {
                fullScreenWait_.start();
                lookAtFullScreen();
            }
            // A state the window manager wrote before the map was not looked at.
            if (role_ == WindowRole::FullScreenPattern)
                QMetaObject::invokeMethod(
                    &fullScreenWait_, [this] { stateChanged(); }, Qt::QueuedConnection);
            // Only for a window a window manager manages.
            if (coversItself())
                lookAtStates();
            else
                AskActiveWhereNotListed(connection_, own);
        }
        break;
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == own) {
            mapped_ = false;
            obscured_ = false;
            // Reported once Qt has handled the event, and only while this X
            // window is still the one shown and unmapped: Qt's minimised
            // state may have been reported for the same iconify already.
            if (window_.isVisible())
                QMetaObject::invokeMethod(
                    &fullScreenWait_,
                    [this, own] {
                        if (window_.isVisible() && window_.internalWinId() == own && !mapped_)
                            iconified();
                    },
                    Qt::QueuedConnection);
        }
        break;
    case XCB_PROPERTY_NOTIFY:
        if (const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            property->window == own) {
            if (property->atom == connection_.atom(Atom::NetWmState)) {
                if (fullScreenWait_.isActive())
                    lookAtFullScreen();
                if (mapped_)
                    lookAtStates();
                if (onWayBack_)
                    lookForHoldBack();
            }
            if (mapped_ && property->atom == connection_.atom(Atom::WmState))
                stateWrittenSinceMap_ = true;
            if (!withdrawn_ && property->atom == connection_.atom(Atom::WmState) &&
                property->state == XCB_PROPERTY_NEW_VALUE) {
                takenIn_ = true;
                connection_.takeInHabits().writesState = true;
                takenInSeen();
            }
            if (withdrawn_ && !mapped_ && property->atom == connection_.atom(Atom::WmState)) {
                withdrawalStateSeen_ = true;
                connection_.withdrawalHabits().writesState = true;
                withdrawalSeen();
            }
        }
        break;
    case XCB_EXPOSE:
        if (const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
            expose->window == own && picture_ && pictureDrawn_)
            picture_->paint(own, QRect(expose->x, expose->y, expose->width, expose->height));
        break;
    case XCB_CONFIGURE_NOTIFY:
        if (const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            configure->window == own) {
            // A window manager's own (synthetic) event may name its frame's
            // border for a window in that frame.
            const bool synthetic = (event->response_type & 0x80) != 0;
            if (!synthetic || !reparented_)
                bordered_ = configure->border_width != 0;
            const QRect place(configure->x, configure->y, configure->width, configure->height);
            const bool answer = AnswersPlaceRequest({synthetic, place, lastSynthetic_});
            if (synthetic)
                lastSynthetic_ = place;
            serverSize_ = QSize(configure->width, configure->height);
            showPicture();
            // The window or its frame moved or changed size: see paint().
            if (picture_ && pictureDrawn_)
                picture_->paint(own, QRect());
            if (fullScreenWait_.isActive())
                lookAtFullScreen();
            // The window manager's answer to the put-back comes after the
            // request, unlike a move of its own from before it (see
            // PlaceMeaning).
            if (placeAnswerDue_ && answer && Connection::CameAfter(event->full_sequence, placeRequest_)) {
                placeAnswerDue_ = false;
                placeCheck_.stop();
                QMetaObject::invokeMethod(
                    &placeCheck_, [this] { lookAtPlace(true); }, Qt::QueuedConnection);
            }
        }
        break;
    case XCB_REPARENT_NOTIFY:
        if (const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
            reparent->window == own) {
            reparented_ = reparent->parent != connection_.rootOf(own);
            if (!reparented_ && withdrawn_ && !mapped_)
                connection_.withdrawalHabits().dropsFrames = true;
            withdrawalSeen();
        }
        break;
    case XCB_VISIBILITY_NOTIFY:
        if (const auto* visibility = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
            visibility->window == own) {
            obscured_ = visibility->state != XCB_VISIBILITY_UNOBSCURED;
            if (obscured_)
                raiseCover();
        }
        break;
    case XCB_FOCUS_IN:
        // Obscured while it was on its way to the focus, the cover rises now.
        if (const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
            focus->event == own && focus->detail != XCB_NOTIFY_DETAIL_POINTER) {
            focusedSinceMap_ = true;
            hasFocus_ = true;
            focusWait_.stop();
            if (onWayBack_)
                lookAtWayBack();
            if (obscured_)
                raiseCover();
        }
        break;
    case XCB_FOCUS_OUT:
        if (const auto* focus = reinterpret_cast<const xcb_focus_out_event_t*>(event);
            focus->event == own && focus->detail != XCB_NOTIFY_DETAIL_POINTER) {
            hasFocus_ = false;
            focusLost();
        }
        break;
    default:
        break;
    }
    return false;
}

// Once the window manager was seen to overwrite the pattern's states, every
// change of them is looked at, as KeepFullScreenStateBesideSkipTaskbar and
// KeepSkipStatesOnCover tell.
void X11Window::lookAtStates()
{
    const bool cover = coversItself();
    if (!statesOverwritten_ && !cover)
        return;
    QMetaObject::invokeMethod(
        &fullScreenWait_,
        [this, cover] {
            if (!mapped_)
                return;
            if (cover)
                KeepSkipStatesOnCover(connection_, id());
            else
                KeepFullScreenStateBesideSkipTaskbar(window_, connection_, id());
        },
        Qt::QueuedConnection);
}

// The window manager's answer to the way back may be a mark on the window
// (HeldBackFromWayBack), looked at once Qt has handled the change.
void X11Window::lookForHoldBack()
{
    QMetaObject::invokeMethod(
        &fullScreenWait_,
        [this] {
            if (!onWayBack_ || hasFocus_ || !window_.isVisible())
                return;
            if (!HeldBackFromWayBack(wayBackSeen(MarkedForAttention(connection_, id()))))
                return;
            onWayBack_ = false;
            restoreWait_.stop();
            heldBack();
        },
        Qt::QueuedConnection);
}

void X11Window::raiseCover()
{
    // Only while it holds the focus: a window another program was given the
    // focus for is left above it.
    if (!mapped_ || !window_.isVisible() || !hasFocus_ || raisesLeft_ <= 0)
        return;
    if (raiseGuard_.isActive()) {
        raisePending_ = true;
        return;
    }
    RaiseCoverOverWindowManagerWindows(connection_, id());
    --raisesLeft_;
    raiseGuard_.start();
}

bool X11Window::placeAgain(const QRect& place)
{
    if (role_ == WindowRole::FullScreenPattern)
        return PutFullScreenBackOverWorkArea(window_, connection_);
    // The window manager places the window as it maps it, and the policy
    // asks again once it is mapped. A put-back that awaits its answer (the
    // request's own move comes back here) is left to it.
    if (!mapped_)
        return false;
    if (placeCheck_.isActive())
        return true;
    placeAsked_ = place;
    placeLooksLeft_ = kPlaceLooksPerShowing;
    const int border = placeMeaning_ == PlaceMeaning::OuterEdge ? placeBorder_ : 0;
    return askPlace(place.topLeft() - QPoint(border, border));
}

// Asks for the dialog's place, and awaits the window manager's answer.
bool X11Window::askPlace(QPoint topLeft)
{
    placeCheck_.start();
    const std::optional<std::uint32_t> request =
        PutUndecoratedWindowBackInPlace(window_, QRect(topLeft, placeAsked_.size()), bordered_, connection_, id());
    if (!request) {
        placeCheck_.stop();
        return false;
    }
    placeRequest_ = *request;
    placeAnswerDue_ = true;
    return true;
}

// Where the dialog stands once the window manager has answered the
// put-back, and the request that follows from it (AnswerPlace).
void X11Window::lookAtPlace(bool answered)
{
    if (!mapped_ || !window_.isVisible())
        return;
    const std::optional<PlaceAnswer> answer =
        LookWherePutBack(window_, placeAsked_.topLeft(), placeMeaning_, reparented_, answered, connection_, id());
    if (!answer)
        return;
    placeMeaning_ = answer->meaning;
    placeBorder_ = answer->border;
    if (answer->ask && --placeLooksLeft_ > 0)
        askPlace(*answer->ask);
}

// Qt has no switch for the task-bar hint on X11 (Qt::Tool makes window
// managers refuse full screen), so it is written into _NET_WM_STATE of the
// not yet mapped window, where Qt merges its own states in when it maps it.
void X11Window::stayOffTaskbars() const
{
    std::vector<xcb_atom_t> states = connection_.readAtoms(id(), Atom::NetWmState);
    connection_.appendMissing(states, {Atom::NetWmStateSkipTaskbar, Atom::NetWmStateSkipPager});
    if (role_ == WindowRole::FixedDialog)
        FloatWhereTiled(connection_, states);
    connection_.replaceProperty(id(), Atom::NetWmState, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(states.size()),
                                states.data());
}

// Qt names a window without a title after the application; the caption is
// written empty over Qt's, in both the EWMH and the ICCCM property, so that
// no window list, switcher or pager falls back to the other.
void X11Window::clearCaption() const
{
    connection_.replaceProperty(id(), Atom::NetWmName, connection_.atom(Atom::Utf8String), 8, 0, nullptr);
    connection_.replaceProperty(id(), XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
}

// No decorations at all, and of the window manager's functions only moving:
// no close, resize, minimise or maximise. Several window managers give any
// decorated window a title bar, so the dialog draws its own thin frame
// instead. Written over Qt's Motif hints.
void X11Window::askNoDecorations() const
{
    // Motif window-manager hints: flags, functions, decorations, input mode, status.
    constexpr uint32_t kFunctionsAndDecorations = 0x1 | 0x2;
    constexpr uint32_t kMoveOnly = 0x4;
    constexpr uint32_t kNoDecorations = 0;
    const std::array<uint32_t, 5> hints = {kFunctionsAndDecorations, kMoveOnly, kNoDecorations, 0, 0};
    const xcb_atom_t motifHints = connection_.atom(Atom::MotifWmHints);
    connection_.replaceProperty(id(), motifHints, motifHints, 32, static_cast<uint32_t>(hints.size()), hints.data());
}

ActivationStep X11Window::activationStep(bool active, bool grantedBefore) const
{
    // One round trip, so only where it decides.
    const bool another = !active && grantedBefore && anotherClientIsActive();
    return NextActivationStep({active, grantedBefore, another});
}

// Whether the window manager names a window of another client as the active
// one: not this window, not a window of the window manager's own (none of its
// managed clients), where a window manager puts the focus when it takes it
// back (the activation watch), and not a desktop shell's desktop or panel
// (IsDesktopOrPanel).
bool X11Window::anotherClientIsActive() const
{
    const xcb_window_t root = connection_.rootOf(id());
    if (root == XCB_WINDOW_NONE)
        return false;
    const Connection::WindowLists lists = connection_.readWindows(root, Atom::NetActiveWindow, Atom::NetClientList);
    if (lists.first == XCB_WINDOW_NONE || lists.first == id())
        return false;
    return std::find(lists.list.begin(), lists.list.end(), lists.first) != lists.list.end() &&
           !isDesktopOrPanel(lists.first);
}

// At the bound of the wait for the focus after a map: a window manager
// that gave it at its own time has ended the wait, so only a focus left
// nowhere costs a round trip. A focus lost after the window had it is the
// window manager's choice (or a half-way iconify, NamedActiveWithoutFocus,
// which is undone otherwise).
void X11Window::takeUnheldFocus()
{
    if (mapped_ && !focusedSinceMap_ && window_.isVisible())
        TakeFocusNoClientHolds(connection_, id(), [this](xcb_window_t window) { return isDesktopOrPanel(window); });
}

bool X11Window::isDesktopOrPanel(xcb_window_t window) const
{
    const auto known = std::find_if(shellWindows_.begin(), shellWindows_.end(),
                                    [&](const auto& entry) { return entry.first == window; });
    if (known != shellWindows_.end())
        return known->second;
    const bool shell = IsDesktopOrPanel(connection_, window);
    if (shellWindows_.size() < shellWindows_.capacity())
        shellWindows_.emplace_back(window, shell);
    return shell;
}

// The pattern is drawn into memory the server shows from where it can; Qt's
// buffer shows it elsewhere.
DrawingSurface X11Window::drawingSurface(QScreen& screen)
{
    DrawingSurface surface = WindowBackend::drawingSurface(screen);
    if (role_ == WindowRole::FullScreenPattern && !picture_)
        picture_ = SharedPicture::Make(connection_, id(), surface.deviceSize);
    surface.direct = picture_ != nullptr;
    return surface;
}

QImage X11Window::directImage(QSize pixelSize)
{
    if (picture_ && picture_->pixelSize() != pixelSize)
        picture_ = SharedPicture::Make(connection_, id(), pixelSize);
    return picture_ ? picture_->image() : QImage();
}

void X11Window::present()
{
    if (!picture_)
        return;
    // Nothing of Qt's paints the window from now on: it makes no buffer.
    window_.setAttribute(Qt::WA_PaintOnScreen);
    pictureDrawn_ = true;
    showPicture();
}

void X11Window::showPicture()
{
    if (picture_ && pictureDrawn_)
        picture_->showOn(id(), serverSize_, window_.palette().color(QPalette::Base).rgb());
}

} // namespace tesmo::x11
