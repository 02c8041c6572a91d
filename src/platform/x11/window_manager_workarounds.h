// SPDX-License-Identifier: MIT
#pragma once

// What particular X11 window managers do to the program's windows, and how
// each is put right: one function per behaviour, named after it, with the
// window managers seen to need it. A new window-manager workaround goes
// here.

#include "platform/activation.h"

#include <QPoint>
#include <QRect>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QScreen;
class QWidget;

namespace tesmo::x11 {

class Connection;

// The pattern covers the screen itself, as a window no window manager
// manages, where the window manager does not list EWMH full screen: where
// none runs, and under xmonad's stock configuration, which would tile the
// pattern inside a border.
[[nodiscard]] bool CoverScreenItself(const Connection& connection);

// Whether the pattern covers the screen where the X server has it, not where
// the window manager says: lwm 1.2.4 keeps a full-screen window 1 px inside
// its frame's border while its ConfigureNotify names the screen's corner.
// One round trip.
[[nodiscard]] bool CoversScreenWhereServerHasIt(const QWidget& window, const QScreen& screen,
                                                const Connection& connection, xcb_window_t id);

// ICCCM: a window comes back from its iconic state when it is mapped again;
// Qt maps it only when it took the window for minimised. cwm lists
// _NET_WM_STATE_HIDDEN but iconifies the ICCCM way (WM_STATE Iconic and an
// unmap), ignores the map of a window it iconified, and shows it again when
// asked to activate it, which Qt asks only of a mapped window. So an
// iconified window the program brings back is mapped and asked to be active.
void MapAndActivateIconified(const Connection& connection, xcb_window_t window);

// mutter drops _NET_WM_STATE_SKIP_TASKBAR from the dialog as it maps it
// (tint2 then listed it): the state is asked for again on the mapped window.
void KeepSkipTaskbarAfterMap(const Connection& connection, xcb_window_t window);

// Window Maker drops the full-screen state written into the window before
// the map, and keeps its dock above the window then; it takes the state
// from the client message on the mapped window.
void KeepFullScreenAfterMap(const Connection& connection, xcb_window_t window);

// awesome's default rules place every new window inside the work area, even
// one that arrives full screen: it keeps the screen's size and the
// full-screen state but is pushed down below the bar, and stays there.
// Asked for full screen anew on the mapped window, it covers the screen.
// fvwm (inside its decorations) and dwm (below its bar) pass through such a
// place on their way to full screen and get there by themselves; asked anew,
// fvwm went back and forth between the two for 60 ms, long enough to be
// seen inside its decorations under load. So only awesome is asked.
[[nodiscard]] inline bool PushedIntoWorkArea(std::string_view windowManagerName, const QRect& placed,
                                             const QRect& screen)
{
    // On its way to full screen it passes through other sizes, never through
    // the screen's size at another place of the screen.
    return windowManagerName == "awesome" && placed.size() == screen.size() && placed.topLeft() != screen.topLeft() &&
           screen.contains(placed.topLeft());
}

// Asks for full screen anew where PushedIntoWorkArea says; returns whether it
// asked.
bool PutFullScreenBackOverWorkArea(QWidget& window, const Connection& connection);

// enlightenment 0.25 writes a window's _NET_WM_STATE twice whenever it
// changes: every state it holds, then over them the skip-task-bar and
// skip-pager states alone. The pattern stays full screen, covering the
// screen, but the property, and Qt's state taken from it, say it is not.
// The states are written back whole on the mapped window, which E reads and
// keeps. For a pattern at the screen's geometry, once the window manager has
// had its time after the first map and whenever Qt takes a new state from
// the property after that, and, once E was seen to do it, at every change of
// the property (Qt does not always take one); one round trip each. Returns
// whether it wrote.
bool KeepFullScreenStateBesideSkipTaskbar(QWidget& window, const Connection& connection, xcb_window_t id);

// i3 maps a window without decorations as if it had its title bar and
// border, 2 px right and 18 px down of the asked-for place; bspwm 0.9.12
// maps it again by its 1 px border right and down of where it last stood.
// Both honour a move of the mapped window exactly. A window the window
// manager gave an X border is asked even where Qt takes it to be at the
// place already: Qt takes the border's outer corner for where the window
// stands, which subtle and xmonad put at the place (see PlaceMeaning), so
// the answer is what tells. bspwm 0.9.10 and xmonad 0.17 send no
// ConfigureNotify for a request that leaves the window where it stands
// (ICCCM asks for a synthetic one): their answer is waited for until the
// bound. Where it asked, returns the mark made just before the request
// (Connection::markRequests), which the window manager's answer comes after.
std::optional<std::uint32_t> PutUndecoratedWindowBackInPlace(QWidget& window, const QRect& place, bool bordered,
                                                             const Connection& connection, xcb_window_t id);

// Window managers honour a request for a place in one of two ways: with the
// window's inside there (bspwm 0.9.12, which draws its border outside it)
// or with the outer edge of its X border there (xmonad, bspwm 0.9.10,
// subtle 0.11), which ignores the static gravity Qt asks for, so that the
// window stands off the place by its border. Which one is learned from the
// first look, once the window manager has answered the put-back, that finds
// the window at either (bspwm 0.9.12 moves the dialog by its border just
// after its map, and back once the put-back reaches it). Where it is the
// outer edge, the window is asked for the place moved up and left by its
// border from then on, so that its inside stands at the place (subtle's
// 2 px border otherwise left the dialog visibly off the screen's middle).
enum class PlaceMeaning : std::uint8_t { Unknown, Inside, OuterEdge };
// Where the X server has the window, in Qt's pixels: its inside on the
// root, its X border, and whether it stands inside a window manager's frame;
// and whether the window manager had answered the put-back (else the look
// came at the bound of that wait).
struct PlaceSeen {
    QPoint inside;
    int border = 0;
    bool inFrame = false;
    bool answered = true;
};
// What a look at the window, once the window manager has answered its
// put-back, asks for: nothing where it stands at the place as the window
// manager means it, else the place to ask for anew.
struct PlaceAnswer {
    std::optional<QPoint> ask;
    PlaceMeaning meaning = PlaceMeaning::Unknown;
    // The window's X border as seen.
    int border = 0;
};
// Larger than any window manager's title bar and border, in pixels.
inline constexpr int kLargestFrame = 64;
// lwm 1.2.4 frames every window and puts the corner of its frame, not of
// the window, where the window asks to be, whatever its gravity: the window
// stands pushed right and down by the frame's border and title bar, and
// asked for its place again it stays so. A framed window still off by no
// more than a frame's size, right and down, is asked for the place moved
// back by that much. A window found anywhere else is asked for the place
// itself once more: herbstluftwm's smart placement has been seen to move a
// floating dialog after the first request (Debian testing), and bspwm
// 0.9.12, once the window is mapped again, sometimes moves it by its border
// right and down after the program put it back.
// A look at the bound, with no answer yet, may see where the window manager
// mapped the window before it took the request in (lwm under load, a second
// late): only a window manager that leaves a window where it stands gets no
// answer (see PutUndecoratedWindowBackInPlace), so only its outer edge at the
// place is taken as its meaning, and everything else waits for the answer.
[[nodiscard]] constexpr PlaceAnswer AnswerPlace(PlaceSeen seen, QPoint place, PlaceMeaning meaning)
{
    const QPoint inside = seen.inside - place;
    const QPoint border(seen.border, seen.border);
    const QPoint outerEdge = inside - border;
    if (inside.isNull())
        return {std::nullopt, meaning == PlaceMeaning::Unknown && seen.answered ? PlaceMeaning::Inside : meaning,
                seen.border};
    // Asked for the place moved by the border, the window has its inside
    // there: the look that took the place for the outer edge saw a move of
    // the window manager's own (bspwm 0.9.12, under load).
    if (meaning == PlaceMeaning::OuterEdge && seen.border != 0 && inside == -border)
        return {place, PlaceMeaning::Inside, seen.border};
    if (meaning != PlaceMeaning::Inside && outerEdge.isNull())
        return {place - border, PlaceMeaning::OuterEdge, seen.border};
    if (!seen.answered)
        return {std::nullopt, meaning, seen.border};
    const QPoint offset = meaning == PlaceMeaning::Inside ? inside : outerEdge;
    const bool pushedByFrame =
        seen.inFrame && offset.x() >= 0 && offset.y() >= 0 && offset.x() < kLargestFrame && offset.y() < kLargestFrame;
    const QPoint asked = meaning == PlaceMeaning::OuterEdge ? place - border : place;
    return {pushedByFrame ? place - offset : asked, meaning, seen.border};
}
// The look itself (one round trip), at the window's place on the root; none
// where the X server gave no answer. Each request it asks for is looked at
// again once answered, a few times per showing at most; a late answer is
// looked at too.
inline constexpr int kPlaceLooksPerShowing = 3;
[[nodiscard]] std::optional<PlaceAnswer> LookWherePutBack(const QWidget& window, QPoint place, PlaceMeaning meaning,
                                                          bool inFrame, bool answered, const Connection& connection,
                                                          xcb_window_t id);

// spectrwm tiles every window that is neither transient, nor above, nor
// full screen, nor maximised, a fixed-size one too: the dialog asks to be
// above, which floats it there at its own size and place, and which the
// stacking window managers take as a plain keep-above. Added to the states
// the dialog carries into its map.
void FloatWhereTiled(const Connection& connection, std::vector<xcb_atom_t>& states);

// 9wm 1.4 makes a window it maps its current one, the window clicks go
// through to, only where it placed the window itself, and takes the first
// click on any other to make it current: the dialog, which asks for its own
// place, has the keyboard focus, yet its "OK" needs two clicks. 9wm lists no
// EWMH, but makes a window current when asked to activate it, which Qt asks
// only of a window manager that lists it. So where _NET_ACTIVE_WINDOW is not
// listed, a window the window manager mapped asks for it all the same; a
// window manager that does not know the message drops it. Never for a window
// no window manager has seen: 9wm would take the request for a client's and
// fail on it.
void AskActiveWhereNotListed(const Connection& connection, xcb_window_t window);

// Desktop shells put the focus on a window of their own when the window that
// had it hides: xfdesktop's and caja's desktop windows, plasmashell's, a
// panel. That is no other program's choice, so the activation watch goes on
// asking for the focus. Whether the window is a desktop or a dock; one round
// trip.
[[nodiscard]] bool IsDesktopOrPanel(const Connection& connection, xcb_window_t window);

// What the program saw of an iconified window on its way back.
struct WayBackSeen {
    // The window manager left the window mapped as it iconified it.
    bool leftMapped = false;
    // The window manager lists EWMH activation (_NET_ACTIVE_WINDOW).
    bool activationListed = false;
    // Since the way back, the window manager has marked the window
    // _NET_WM_STATE_DEMANDS_ATTENTION while the keyboard focus is elsewhere.
    bool markedForAttention = false;
};
// Whether the window manager holds the window back from the program's way
// back (MapAndActivateIconified), so that it is shown anew as a window the
// window manager has not seen, at once, instead of after the look at the
// restore. flwm 1.02 iconifies a window by unmapping its frame alone: the
// window stays mapped with WM_STATE Iconic, a map request of a mapped window
// never reaches the window manager, and flwm lists no activation to ask
// instead (1 s with nothing of the program on screen). herbstluftwm (its
// focus_stealing_prevention, on by default) takes an application's
// activation request as a call for attention: it brings the window back
// but marks it and leaves the focus where it was; a window it maps anew gets
// the focus by its rules. Fluxbox, pekwm, awesome, IceWM, Blackbox and
// matchbox write WM_STATE Iconic before their unmap, so a window left mapped
// counts only where no activation is listed.
[[nodiscard]] constexpr bool HeldBackFromWayBack(WayBackSeen seen)
{
    return (seen.leftMapped && !seen.activationListed) || seen.markedForAttention;
}

// enlightenment 0.25 was seen to leave an iconified dialog mapped but off
// screen after the program's way back (a map request, which does not reach
// a mapped window, and an activation request): a window still iconic then is
// withdrawn and mapped anew, a new window to the window manager. Whether the
// window manager still holds the window iconic; one round trip.
[[nodiscard]] bool StaysIconicAfterRestore(const Connection& connection, xcb_window_t window);

// Whether the window manager marked the window as demanding attention
// (herbstluftwm, HeldBackFromWayBack); one round trip.
[[nodiscard]] bool MarkedForAttention(const Connection& connection, xcb_window_t window);

// spectrwm 3.6 was seen, about every other time, to bring an iconified
// window back and name it in _NET_ACTIVE_WINDOW while the keyboard focus
// stays on a screen-sized window of its own. The window the window manager
// itself calls active then takes the focus, as ICCCM lets such a client do.
// One round trip.
void TakeFocusLeftBehindAfterRestore(const Connection& connection, xcb_window_t window);

// lwm 1.2.4 names a window it maps active but leaves the keyboard focus on
// the root window, where the window that had it was unmapped, unless the
// pointer enters the new one. AfterStep's stock focus follows the pointer
// and it takes no activation request: a dialog shown away from the pointer
// leaves the focus on the window under it, AfterStep's window list (a dock)
// where the click that brought the dialog up was. A window so named, or one
// that finds the focus on the desktop's or a panel's window, takes the focus
// no other program's window holds itself. (Where the focus is on another
// window, as on enlightenment's canvas, it is left there.) One round trip,
// and isDesktopOrPanel's.
void TakeFocusNoClientHolds(const Connection& connection, xcb_window_t window,
                            const std::function<bool(xcb_window_t)>& isDesktopOrPanel);

// enlightenment 0.25 and 0.27 (seen in headless sessions) carry an iconify
// request out only half way: E takes the window out of its compositor's
// picture and puts the keyboard focus on its own canvas, but leaves the
// window mapped, Normal and named in _NET_ACTIVE_WINDOW, and asking it to
// activate the window changes nothing. A window that lost the focus and is
// so named is withdrawn and mapped anew, which E shows. Whether the window
// manager names the window active while the keyboard focus is elsewhere;
// one round trip.
[[nodiscard]] bool NamedActiveWithoutFocus(const Connection& connection, xcb_window_t window);

// 9wm 1.4 answers a request to add full screen, for any window, by writing
// the window's _NET_WM_STATE to hold full screen alone; Qt sends one for a
// window it shows full screen, the pattern that covers the screen itself
// too, and 9wm carries it out at its own time, after the pattern's states
// were written. The skip states are written back whenever that property of
// the mapped cover changes without them (no window manager reads it there);
// one round trip.
void KeepSkipStatesOnCover(const Connection& connection, xcb_window_t window);

// AfterStep keeps its own windows (its modules Wharf, Pager and WinTabs, the
// strips along the screen's edges) above every other window, an
// override-redirect one too: it raises them again when it handles a key or
// a module comes up. The pattern that covers the screen itself (AfterStep
// lists no EWMH full screen) asks to be told when it is obscured, once per
// X window (one round trip), and then raises itself over them, as a screen
// saver does.
void WatchCoverObscured(const Connection& connection, xcb_window_t window);
void RaiseCoverOverWindowManagerWindows(const Connection& connection, xcb_window_t window);

// A window the window manager held back from the program is shown anew as a
// window it has not seen (withdrawn and mapped again, the same X window would
// have to wait until the window manager let go of it: flwm, which keeps the
// frame, left nothing of the program on screen for 1 s so after the look at
// the restore). The same for lwm 1.2.4, which keeps a withdrawn window inside
// its unmapped frame and goes on moving it there, even once the window has
// turned unmanaged: the pattern about to cover the screen itself is given a
// new X window too. The window is hidden; Qt makes the next X window when it
// is shown again.
void GiveUpWindowTheWindowManagerHeld(QWidget& window);

// Under load xfwm4 sometimes lets the focus fall to a window of its own
// after the program's request to activate a window, when the window hidden
// in the same step had the focus, and leaves its panel over a full-screen
// window that is not active. It does so even after granting the focus, so
// on X11, where the active client can be told, the activation watch goes on
// for its whole time, unless another program's window becomes the active
// one (the focus is not fought over with a second copy of the program).
struct ActivationSeen {
    bool active = false;
    // Whether the window was active at an earlier look of this watch.
    bool grantedBefore = false;
    // Another program's window is the active one (asked only once granted).
    bool anotherClientActive = false;
};
[[nodiscard]] constexpr ActivationStep NextActivationStep(ActivationSeen seen)
{
    if (seen.active)
        return ActivationStep::Watch;
    if (seen.grantedBefore && seen.anotherClientActive)
        return ActivationStep::Done;
    return ActivationStep::AskAgain;
}

// A ConfigureNotify of the dialog that came after the program's put-back,
// as the X server numbers it: whether it is the window manager's answer. A
// real one is. lwm 1.2.4 sends a synthetic one as it maps the window, and
// under load that event came after the server had passed the request on to
// lwm but before lwm had read it: the look it started found the window still
// where it was asked to be, and lwm then moved it by its frame, unanswered
// (the dialog left 7 px right and 22 px down). A synthetic event that only
// repeats the window manager's last one of the window (the same place and
// size) is therefore no answer; a window manager that answers a request
// that changes nothing with such a repeat is looked at at the wait's bound.
struct ConfigureSeen {
    bool synthetic = false;
    QRect place;
    // The window manager's last synthetic ConfigureNotify of the window
    // before this one, empty if none.
    QRect lastSynthetic;
};
[[nodiscard]] constexpr bool AnswersPlaceRequest(ConfigureSeen seen)
{
    return !seen.synthetic || seen.place != seen.lastSynthetic;
}

// subtle 0.11, arranging its view for a window just mapped, maps again
// every window of the view, the one the program withdrew a moment before
// too while its unmap is still on the way (seen under load: the pattern
// left on screen beside the dialog, which then took no click). A window the
// program has hidden that the X server reports mapped is withdrawn again,
// a few times per hide at most, so that nothing can loop.
inline constexpr int kWithdrawalsAgainPerHide = 3;
[[nodiscard]] constexpr bool WithdrawAgain(bool shownByProgram, bool withdrawnByProgram, int withdrawalsLeft)
{
    return !shownByProgram && withdrawnByProgram && withdrawalsLeft > 0;
}

// ICCCM asks a client that withdrew a window to map it again only once the
// window manager has let go of it. openbox, jwm and pekwm drop the frame of a
// withdrawn window and put the window back on the root a moment after the
// unmap: mapped before that, it is mapped inside the frame that goes, then
// unmapped with it and managed anew (openbox on a loaded machine: 2 ms with
// nothing of the program on screen). pekwm has also been seen to write
// WM_STATE Withdrawn after the window was put back on the root, over a window
// already mapped again, which it then left unmanaged. twm and lwm keep the
// frame and map the window there again. So a window is mapped again once the
// window manager has done, since the hide, what it was seen to do with the
// program's withdrawn windows before.
struct WithdrawalHabits {
    // Put a withdrawn window of the program back on the root.
    bool dropsFrames = false;
    // Wrote or deleted WM_STATE of a withdrawn window of the program.
    bool writesState = false;
};
// What the X server reported of the window since its hide.
struct WithdrawalSeen {
    bool inFrame = false;
    bool stateWritten = false;
};
[[nodiscard]] constexpr bool WindowManagerLetGo(WithdrawalSeen seen, WithdrawalHabits habits)
{
    return !(seen.inFrame && habits.dropsFrames) && (seen.stateWritten || !habits.writesState);
}
// enlightenment finishes taking a mapped window in a moment after its
// MapNotify: it maps the window once more and then writes WM_STATE. A window
// withdrawn in between is put back on the root still mapped, and E then
// manages it anew, on screen while the program holds it hidden, and a later
// show of it maps nothing (0.25: a test client switching two windows as the
// program does, 11 withdrawals in 200; none once it waited for WM_STATE; the
// pattern missing after "OK" under 0.25 and 0.27). So where the window
// manager was seen to write WM_STATE as it maps the program's windows, a
// window is withdrawn only once it has written it since the window's show.
struct TakeInHabits {
    // Wrote WM_STATE of a window of the program after its show.
    bool writesState = false;
};
[[nodiscard]] constexpr bool WindowManagerTookIn(bool stateWrittenSinceShow, TakeInHabits habits)
{
    return stateWrittenSinceShow || !habits.writesState;
}

// ratpoison 1.4.9 takes a window in by writing WM_STATE Iconic, mapping it
// and writing WM_STATE Normal, and Qt takes the window for minimised between
// the two writes. Under load the program looked at that state after the map
// but before the second write had come, and showed the dialog anew (1 ms
// with nothing of the program mapped, 1 run in 120 on Debian testing). A
// window is iconified on screen only once the window manager has written its
// state since the map; an iconify that leaves the window mapped (flwm)
// writes it then.
[[nodiscard]] constexpr bool IconifiedAfterMap(bool mapped, bool stateWrittenSinceMap)
{
    return mapped && stateWrittenSinceMap;
}

// i3 keeps a new floating window unmapped while a full-screen window is
// shown on its workspace, unless it is transient for that one (its stock
// popup_during_fullscreen smart): the dialog is mapped only once the pattern
// has gone. There the dialog counts as on screen as soon as it is shown, so
// that the pattern goes at once, as i3 needs.
[[nodiscard]] bool MapsNothingOverFullScreen(std::string_view windowManagerName);

} // namespace tesmo::x11
