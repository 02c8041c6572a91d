// SPDX-License-Identifier: MIT
// The window-manager decisions alone, on what the end-to-end rows saw the
// real window managers report: no X server, no window.

#include "platform/x11/window_manager_workarounds.h"
#include "platform/x11/x11_connection.h"

#include <QtTest>

using tesmo::ActivationStep;
using tesmo::x11::ActivationSeen;
using tesmo::x11::AnswerPlace;
using tesmo::x11::AnswersPlaceRequest;
using tesmo::x11::ConfigureSeen;
using tesmo::x11::Connection;
using tesmo::x11::HeldBackFromWayBack;
using tesmo::x11::IconifiedAfterMap;
using tesmo::x11::NextActivationStep;
using tesmo::x11::PlaceMeaning;
using tesmo::x11::PlaceSeen;
using tesmo::x11::PushedIntoWorkArea;
using tesmo::x11::TakeInHabits;
using tesmo::x11::WayBackSeen;
using tesmo::x11::WindowManagerLetGo;
using tesmo::x11::WindowManagerTookIn;
using tesmo::x11::WithdrawAgain;
using tesmo::x11::WithdrawalHabits;
using tesmo::x11::WithdrawalSeen;

// Feeds observed window-manager behaviour, as plain values, to the functions that decide whether
// to ask for the focus, map, hide, move or withdraw a window, and compares what they return. Each
// test is a pair: the _data slot fills a table, then Qt Test runs the slot of the same name once
// per row, where QFETCH reads the columns by name and type. Nothing carries over from one row to
// the next, so what would be remembered between looks, such as a learned habit or the last
// synthetic event, is passed in as a column.
Q_DECLARE_METATYPE(ActivationSeen)
Q_DECLARE_METATYPE(ActivationStep)
Q_DECLARE_METATYPE(PlaceMeaning)
Q_DECLARE_METATYPE(PlaceSeen)
Q_DECLARE_METATYPE(std::optional<QPoint>)
Q_DECLARE_METATYPE(TakeInHabits)
Q_DECLARE_METATYPE(WayBackSeen)
Q_DECLARE_METATYPE(WithdrawalHabits)
Q_DECLARE_METATYPE(WithdrawalSeen)

class WindowManagerDecisions : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds a table by its test's name plus "_data", so the two names have to change
    // together; the same holds for the column names in addColumn and the variables in QFETCH.
    void activationWatch_data();
    void activationWatch();
    void mapAgainOnceLetGo_data();
    void mapAgainOnceLetGo();
    void hideOnceTakenIn_data();
    void hideOnceTakenIn();
    void heldBackFromWayBack_data();
    void heldBackFromWayBack();
    void iconifiedOnScreen_data();
    void iconifiedOnScreen();
    void placeAgain_data();
    void placeAgain();
    void answerToPutBack_data();
    void answerToPutBack();
    void withdrawAgain_data();
    void withdrawAgain();
    void answersPlaceRequest_data();
    void answersPlaceRequest();
    void fullScreenPushed_data();
    void fullScreenPushed();
};

namespace {

// The habits as the program's hides showed them, by window manager.
constexpr WithdrawalHabits kNothingSeenYet{false, false};
// The first flag says that a hide takes the window out of its frame, the second that a hide writes
// or deletes WM_STATE. A set flag is something the next map has to wait for.
constexpr WithdrawalHabits kDropsFrameWritesState{true, true};  // openbox, jwm, pekwm, twm, kwin, xfwm4
// Waiting for such a window to leave its frame would never end, so the first flag has to stay
// false although there is a frame.
constexpr WithdrawalHabits kKeepsFrameWritesState{false, true}; // lwm, flwm, miwm
// Equal in value to kKeepsFrameWritesState: the habits don't tell a kept frame from no frame, as
// neither gives a frame to wait for. The rows differ in what was seen instead.
constexpr WithdrawalHabits kNoFrameWritesState{false, true};    // mutter, metacity, dwm, bspwm
// Equal to kNothingSeenYet, so a window manager that writes nothing is treated for good like one
// not yet learned: no wait.
constexpr WithdrawalHabits kWritesNothing{false, false};        // cwm, no window manager

} // namespace

void WindowManagerDecisions::activationWatch_data()
{
    // Picks the function under test. Where it is false, seen.active alone is passed on and the
    // other two flags have no effect.
    QTest::addColumn<bool>("knowsActiveClient");
    QTest::addColumn<ActivationSeen>("seen");
    QTest::addColumn<ActivationStep>("step");

    // active, active before in this watch, another program's window active.
    QTest::newRow("X11: not yet active") << true << ActivationSeen{false, false, false} << ActivationStep::AskAgain;
    // Being active doesn't end the watch on X11, because the focus can still be lost afterwards,
    // as in the next two rows.
    QTest::newRow("X11: active, watched on") << true << ActivationSeen{true, false, false} << ActivationStep::Watch;
    // This row and the next differ in the last flag alone. Focus lost to no other program is asked
    // for again; focus lost to another program's window ends the watch, since asking again would
    // take it away from that program.
    QTest::newRow("xfwm4: took the focus back to a window of its own")
        << true << ActivationSeen{false, true, false} << ActivationStep::AskAgain;
    QTest::newRow("X11: a second copy took the focus")
        << true << ActivationSeen{false, true, true} << ActivationStep::Done;
    // The same sight that gives Watch on X11 gives Done here: without a known active client there
    // is nothing further to watch.
    QTest::newRow("Wayland: active") << false << ActivationSeen{true, false, false} << ActivationStep::Done;
    QTest::newRow("Wayland: not yet active")
        << false << ActivationSeen{false, false, false} << ActivationStep::AskAgain;
}

// X11 tells the active client; Wayland and Qt's offscreen platform do not.
void WindowManagerDecisions::activationWatch()
{
    QFETCH(bool, knowsActiveClient);
    QFETCH(ActivationSeen, seen);
    QFETCH(ActivationStep, step);
    QCOMPARE(knowsActiveClient ? NextActivationStep(seen) : tesmo::ActivationStepWhereActiveClientUnknown(seen.active),
             step);
}

// The rows ask for a wait on exactly the habits that are set: a dropped frame must be gone and a
// written state must have been written. With {true, true}, seeing {true, true} fails on the frame,
// {false, false} fails on WM_STATE, and {false, true} lets go.
void WindowManagerDecisions::mapAgainOnceLetGo_data()
{
    QTest::addColumn<WithdrawalHabits>("habits");
    QTest::addColumn<WithdrawalSeen>("seen");
    QTest::addColumn<bool>("letGo");

    // inFrame: the window still stands in the window manager's frame;
    // stateWritten: WM_STATE written or deleted since the hide.
    QTest::newRow("first hide: nothing to wait for yet") << kNothingSeenYet << WithdrawalSeen{true, false} << true;
    QTest::newRow("openbox: still in the frame it drops")
        << kDropsFrameWritesState << WithdrawalSeen{true, true} << false;
    QTest::newRow("pekwm: on the root, WM_STATE still to come")
        << kDropsFrameWritesState << WithdrawalSeen{false, false} << false;
    QTest::newRow("openbox: on the root, WM_STATE written")
        << kDropsFrameWritesState << WithdrawalSeen{false, true} << true;
    // Still being in the frame doesn't hold the map back here, unlike in the openbox row with the
    // same sight, because this habit expects no dropped frame.
    QTest::newRow("lwm: kept in its frame, WM_STATE written")
        << kKeepsFrameWritesState << WithdrawalSeen{true, true} << true;
    QTest::newRow("lwm: kept in its frame, WM_STATE still to come")
        << kKeepsFrameWritesState << WithdrawalSeen{true, false} << false;
    QTest::newRow("mutter: never framed, WM_STATE written")
        << kNoFrameWritesState << WithdrawalSeen{false, true} << true;
    // Neither habit is set, so a missing WM_STATE must not delay the map; it would be waited for
    // in vain.
    QTest::newRow("cwm: writes nothing") << kWritesNothing << WithdrawalSeen{false, false} << true;
}

void WindowManagerDecisions::mapAgainOnceLetGo()
{
    QFETCH(WithdrawalHabits, habits);
    QFETCH(WithdrawalSeen, seen);
    QFETCH(bool, letGo);
    QCOMPARE(WindowManagerLetGo(seen, habits), letGo);
}

// A hide waits only if WM_STATE is known to be written at a show and has not been written yet. The
// case with the habit set and the state written, and the case with no habit, both hide at once.
void WindowManagerDecisions::hideOnceTakenIn_data()
{
    QTest::addColumn<TakeInHabits>("habits");
    QTest::addColumn<bool>("stateWritten");
    QTest::addColumn<bool>("hideNow");

    // Every window manager of the desktop rows that manages the program's
    // windows writes WM_STATE at each of their shows; nothing does where
    // none runs.
    QTest::newRow("enlightenment: mapped, WM_STATE still to come") << TakeInHabits{true} << false << false;
    QTest::newRow("enlightenment: WM_STATE written") << TakeInHabits{true} << true << true;
    // Without a learned habit the answer must be to hide now, or a session with no window manager
    // would wait for a write that never comes.
    QTest::newRow("nothing learned yet, or no window manager") << TakeInHabits{false} << false << true;
}

void WindowManagerDecisions::hideOnceTakenIn()
{
    QFETCH(TakeInHabits, habits);
    QFETCH(bool, stateWritten);
    QFETCH(bool, hideNow);
    QCOMPARE(WindowManagerTookIn(stateWritten, habits), hideNow);
}

// Both conditions are needed: the window is mapped and WM_STATE was written after that map. The
// four rows cover all combinations, and one alone gives true.
void WindowManagerDecisions::iconifiedOnScreen_data()
{
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<bool>("stateWrittenSinceMap");
    QTest::addColumn<bool>("iconified");

    // What the program had seen when it looked at a window Qt took for
    // minimised.
    QTest::newRow("ratpoison: Iconic before its map, Normal still to come") << true << false << false;
    QTest::newRow("flwm: iconified, still mapped") << true << true << true;
    QTest::newRow("not mapped yet") << false << false << false;
    QTest::newRow("unmapped by the iconify, which brings it back itself") << false << true << false;
}

void WindowManagerDecisions::iconifiedOnScreen()
{
    QFETCH(bool, mapped);
    QFETCH(bool, stateWrittenSinceMap);
    QFETCH(bool, iconified);
    QCOMPARE(IconifiedAfterMap(mapped, stateWrittenSinceMap), iconified);
}

// Two different sights call for a new show: a window left mapped with no activation listed, or one
// marked for attention. The three rows between them show that neither being left mapped nor a
// listed activation is enough by itself.
void WindowManagerDecisions::heldBackFromWayBack_data()
{
    QTest::addColumn<WayBackSeen>("seen");
    QTest::addColumn<bool>("showAnew");

    // {left mapped as it was iconified, activation listed, marked for
    // attention since the way back}, as the desktop rows' iconifies showed.
    QTest::newRow("flwm: its frame unmapped alone") << WayBackSeen{true, false, false} << true;
    QTest::newRow("twm, 9wm, lwm: unmapped, no activation") << WayBackSeen{false, false, false} << false;
    QTest::newRow("openbox, xfwm4, kwin: unmapped") << WayBackSeen{false, true, false} << false;
    // Being left mapped counts for nothing once an activation is listed: WM_STATE can be seen
    // before the unmap, so the flag may merely be early.
    QTest::newRow("fluxbox, matchbox: WM_STATE seen before the unmap") << WayBackSeen{true, true, false} << false;
    QTest::newRow("herbstluftwm: marked, the focus kept") << WayBackSeen{false, true, true} << true;
}

void WindowManagerDecisions::heldBackFromWayBack()
{
    QFETCH(WayBackSeen, seen);
    QFETCH(bool, showAnew);
    QCOMPARE(HeldBackFromWayBack(seen), showAnew);
}

// An empty ask means that the window is left where it is. PlaceSeen holds the inside's corner, the
// border's width, whether the window is framed and, last, whether the request was answered; rows
// that omit the last stand for an answered one.
void WindowManagerDecisions::placeAgain_data()
{
    QTest::addColumn<PlaceMeaning>("meaning");
    QTest::addColumn<PlaceSeen>("seen");
    QTest::addColumn<std::optional<QPoint>>("ask");
    QTest::addColumn<PlaceMeaning>("learned");

    // The dialog asked for (365, 421) on a 1280 x 1024 screen: where the X
    // server had its inside, its border and whether it was framed (Debian
    // testing's rows, and two cases no row has shown).
    QTest::newRow("bspwm 0.9.12: first showing, inside at the place")
        << PlaceMeaning::Unknown << PlaceSeen{{365, 421}, 1, false} << std::optional<QPoint>() << PlaceMeaning::Inside;
    // The same sight as in the next row, but the meaning is already known to be Inside, so the
    // offset of 1 is a move to undo and not a sign of OuterEdge. The plain place is asked for
    // again.
    QTest::newRow("bspwm 0.9.12: later showing, moved by its border")
        << PlaceMeaning::Inside << PlaceSeen{{366, 422}, 1, false} << std::optional(QPoint(365, 421))
        << PlaceMeaning::Inside;
    // The inside is at 366 = 365 + 1, so the border's outer edge stands at the place asked for.
    // Asking for 365 - 1 = 364 and 421 - 1 = 420 then brings the inside to (365, 421).
    QTest::newRow("xmonad: the border's outer edge at the place")
        << PlaceMeaning::Unknown << PlaceSeen{{366, 422}, 1, false} << std::optional(QPoint(364, 420))
        << PlaceMeaning::OuterEdge;
    // The correction follows the border's width and is no fixed pixel: 367 - 2 = 365 shows the
    // outer edge at the place, and 365 - 2 = 363, 421 - 2 = 419 is asked for.
    QTest::newRow("subtle 0.11: its 2 px border's outer edge at the place")
        << PlaceMeaning::Unknown << PlaceSeen{{367, 423}, 2, false} << std::optional(QPoint(363, 419))
        << PlaceMeaning::OuterEdge;
    // The inside is right because the request was already shifted. The meaning must stay
    // OuterEdge: learning Inside from this sight, as the first row does from Unknown, would spoil
    // the next showing.
    QTest::newRow("xmonad: later showing, asked for a border further up and left")
        << PlaceMeaning::OuterEdge << PlaceSeen{{365, 421}, 1, false} << std::optional<QPoint>()
        << PlaceMeaning::OuterEdge;
    QTest::newRow("xmonad: later showing, the outer edge at the place again")
        << PlaceMeaning::OuterEdge << PlaceSeen{{366, 422}, 1, false} << std::optional(QPoint(364, 420))
        << PlaceMeaning::OuterEdge;
    // What was learned can be overturned: (364, 420) was asked for under OuterEdge, and the inside
    // itself landed there, so the request was taken as Inside and the unshifted place is asked
    // for.
    QTest::newRow("bspwm 0.9.12 under load: asked a border up and left, the inside there")
        << PlaceMeaning::OuterEdge << PlaceSeen{{364, 420}, 1, false} << std::optional(QPoint(365, 421))
        << PlaceMeaning::Inside;
    QTest::newRow("framed, no border: at the place")
        << PlaceMeaning::Unknown << PlaceSeen{{365, 421}, 0, true} << std::optional<QPoint>() << PlaceMeaning::Inside;
    // The frame pushed the inside by (372 - 365, 443 - 421) = (7, 22), so the request is moved
    // back by as much: 365 - 7 = 358, 421 - 22 = 399. A frame's push teaches nothing about
    // borders, so the meaning stays Unknown.
    QTest::newRow("lwm 1.2.4: pushed by its frame's border and title bar")
        << PlaceMeaning::Unknown << PlaceSeen{{372, 443}, 0, true} << std::optional(QPoint(358, 399))
        << PlaceMeaning::Unknown;
    QTest::newRow("miwm: pushed by its frame") << PlaceMeaning::Unknown << PlaceSeen{{371, 427}, 0, true}
                                               << std::optional(QPoint(359, 415)) << PlaceMeaning::Unknown;
    // An offset of (-325, -361) is no push by a frame. Taking it off as in the lwm row would ask
    // for (690, 782), so the place itself is asked for.
    QTest::newRow("herbstluftwm: moved elsewhere by its placement")
        << PlaceMeaning::Inside << PlaceSeen{{40, 60}, 0, true} << std::optional(QPoint(365, 421))
        << PlaceMeaning::Inside;
    // The offset (2, 19) could be a frame's, but without a frame it isn't corrected for; the place
    // is asked for unchanged.
    QTest::newRow("unframed, off by a frame's size: the place itself")
        << PlaceMeaning::Inside << PlaceSeen{{367, 440}, 0, false} << std::optional(QPoint(365, 421))
        << PlaceMeaning::Inside;
    // At the bound of the wait, no answer yet.
    QTest::newRow("bspwm 0.9.10, no answer: the border's outer edge at the place")
        << PlaceMeaning::Unknown << PlaceSeen{{366, 422}, 1, false, false} << std::optional(QPoint(364, 420))
        << PlaceMeaning::OuterEdge;
    QTest::newRow("xmonad, no answer: later showing, asked a border further up and left")
        << PlaceMeaning::OuterEdge << PlaceSeen{{365, 421}, 1, false, false} << std::optional<QPoint>()
        << PlaceMeaning::OuterEdge;
    // Framed and unanswered, so the offset of (7, 7) may predate the request. Correcting by it
    // would shift the window wrongly once the answer comes, hence no ask.
    QTest::newRow("lwm 1.2.4 a second late: where it mapped the window, first showing")
        << PlaceMeaning::Unknown << PlaceSeen{{372, 428}, 0, true, false} << std::optional<QPoint>()
        << PlaceMeaning::Unknown;
    // Answered, this sight would teach Inside, as in the row "framed, no border". Unanswered, it
    // may just be where the map put the window, so nothing is learned.
    QTest::newRow("lwm 1.2.4 a second late: at the place, as mapped")
        << PlaceMeaning::Unknown << PlaceSeen{{365, 421}, 0, true, false} << std::optional<QPoint>()
        << PlaceMeaning::Unknown;
    QTest::newRow("a second late, moved elsewhere: waits for the answer")
        << PlaceMeaning::Inside << PlaceSeen{{40, 60}, 0, true, false} << std::optional<QPoint>()
        << PlaceMeaning::Inside;
}

// Each a look once the window manager answered the dialog's put-back, or
// at the bound of that wait.
void WindowManagerDecisions::placeAgain()
{
    QFETCH(PlaceMeaning, meaning);
    QFETCH(PlaceSeen, seen);
    QFETCH(std::optional<QPoint>, ask);
    QFETCH(PlaceMeaning, learned);
    const auto answer = AnswerPlace(seen, QPoint(365, 421), meaning);
    // Optionals compare equal if both are empty or both hold the same point, so an unneeded
    // request fails the row as much as a wrong one.
    QCOMPARE(answer.ask, ask);
    QCOMPARE(answer.meaning, learned);
}

// An X event carries the number of the last request the server had handled for this client. An
// event caused by the put-back therefore has a number above the mark, while an equal number may
// belong to an earlier move.
void WindowManagerDecisions::answerToPutBack_data()
{
    QTest::addColumn<std::uint32_t>("mark");
    QTest::addColumn<std::uint32_t>("eventSequence");
    QTest::addColumn<bool>("answer");

    // The program marked its requests at 529 and asked to be put back with
    // the next one: the ConfigureNotify events that followed (Debian
    // testing's bspwm, Debian 12's xmonad).
    QTest::newRow("bspwm: its answer") << 529U << 531U << true;
    QTest::newRow("xmonad: its answer, before the program's next request") << 529U << 530U << true;
    QTest::newRow("bspwm: its own move, handled with the mark") << 529U << 529U << false;
    QTest::newRow("bspwm: its own move, from before the mark") << 529U << 520U << false;
    // Counted modulo 2^32, 3 lies 19 after 0xFFFFFFF0, so this is later although the plain number
    // is smaller. The next row is the same pair the other way round.
    QTest::newRow("an answer after the numbers wrapped") << 0xFFFFFFF0U << 3U << true;
    QTest::newRow("a move from before they wrapped") << 3U << 0xFFFFFFF0U << false;
}

void WindowManagerDecisions::answerToPutBack()
{
    QFETCH(std::uint32_t, mark);
    QFETCH(std::uint32_t, eventSequence);
    QFETCH(bool, answer);
    // The event's number goes first and the mark second, the reverse of the columns. Both have the
    // same type, so a swap would still compile.
    QCOMPARE(Connection::CameAfter(eventSequence, mark), answer);
}

// A window is withdrawn again if it is not meant to be shown, the program did withdraw it, and
// tries are left. The last three rows each break one of these conditions.
void WindowManagerDecisions::withdrawAgain_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("withdrawn");
    QTest::addColumn<int>("left");
    QTest::addColumn<bool>("again");

    // A MapNotify of one of the program's windows.
    QTest::newRow("subtle: the pattern just hidden, mapped back") << false << true << 3 << true;
    QTest::newRow("subtle: mapped back while its next show waits") << false << true << 1 << true;
    // The count bounds the exchange: with a window manager that maps the window back each time,
    // withdrawing without a limit would never end.
    QTest::newRow("mapped back a fourth time: left mapped") << false << true << 0 << false;
    QTest::newRow("the map of the program's own show") << true << true << 3 << false;
    QTest::newRow("a window the program never withdrew") << false << false << 3 << false;
}

void WindowManagerDecisions::withdrawAgain()
{
    QFETCH(bool, shown);
    QFETCH(bool, withdrawn);
    QFETCH(int, left);
    QFETCH(bool, again);
    QCOMPARE(WithdrawAgain(shown, withdrawn, left), again);
}

// Of the five rows, one is no answer: a synthetic event that repeats the last synthetic place,
// since it tells of the map and not of the request.
void WindowManagerDecisions::answersPlaceRequest_data()
{
    QTest::addColumn<bool>("synthetic");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QRect>("lastSynthetic");
    QTest::addColumn<bool>("answer");

    // The dialog's ConfigureNotify events after a put-back to 365,421, as
    // lwm 1.2.4 sent them on a 1280 x 1024 screen (synthetic ones name the
    // outer corner of the window's 1-pixel border, real ones the place in
    // the frame).
    QTest::newRow("lwm: its event of the map, come after the request")
        << true << QRect(364, 420, 549, 181) << QRect(364, 420, 549, 181) << false;
    // With the 1-pixel border added, the inside is at (372, 443), which is the sight of the
    // answered lwm row in placeAgain_data.
    QTest::newRow("lwm: the window moved by its frame")
        << true << QRect(371, 442, 549, 181) << QRect(364, 420, 549, 181) << true;
    QTest::newRow("lwm: the real move inside the frame")
        << false << QRect(6, 21, 549, 181) << QRect(364, 420, 549, 181) << true;
    // The comparison with the last synthetic place applies to synthetic events alone; a real event
    // counts even with the same rectangle.
    QTest::newRow("a real event where the last synthetic one was")
        << false << QRect(364, 420, 549, 181) << QRect(364, 420, 549, 181) << true;
    // A null QRect stands for no synthetic event so far, so the first one has nothing to repeat
    // and counts as an answer.
    QTest::newRow("the first synthetic event of the window") << true << QRect(364, 420, 549, 181) << QRect() << true;
}

void WindowManagerDecisions::answersPlaceRequest()
{
    QFETCH(bool, synthetic);
    QFETCH(QRect, place);
    QFETCH(QRect, lastSynthetic);
    QFETCH(bool, answer);
    QCOMPARE(AnswersPlaceRequest(ConfigureSeen{synthetic, place, lastSynthetic}), answer);
}

// A new request needs all of this at once: awesome as the window manager, the screen's full size,
// a corner off the screen's, and a place still on the screen. The rows after the first each miss
// at least one.
void WindowManagerDecisions::fullScreenPushed_data()
{
    QTest::addColumn<QByteArray>("windowManager");
    QTest::addColumn<QRect>("placed");
    QTest::addColumn<bool>("askAnew");

    // Where the rows' window managers reported the full-screen pattern on a
    // 1280 x 1024 screen after a map.
    QTest::newRow("awesome: below its bar") << QByteArray("awesome") << QRect(0, 24, 1280, 1024) << true;
    QTest::newRow("awesome: over the screen") << QByteArray("awesome") << QRect(0, 0, 1280, 1024) << false;
    QTest::newRow("awesome: on its way, another size") << QByteArray("awesome") << QRect(0, 24, 1280, 1000) << false;
    // The screen covers x from 0 to 1279, so a window starting at 1280 doesn't overlap it at all
    // and was not pushed by a bar.
    QTest::newRow("awesome: off the screen") << QByteArray("awesome") << QRect(1280, 0, 1280, 1024) << false;
    QTest::newRow("fvwm: inside its decorations") << QByteArray("FVWM") << QRect(5, 23, 1280, 1024) << false;
    // The sight is like awesome's first row, moved down by a bar at full size, so the name alone
    // makes the difference here.
    QTest::newRow("dwm: below its bar, on its way") << QByteArray("dwm") << QRect(0, 21, 1280, 1024) << false;
}

void WindowManagerDecisions::fullScreenPushed()
{
    QFETCH(QByteArray, windowManager);
    QFETCH(QRect, placed);
    QFETCH(bool, askAnew);
    // The screen is fixed at the size the rows were seen on; a row from another screen would need
    // its own column for it.
    QCOMPARE(PushedIntoWorkArea(windowManager.toStdString(), placed, QRect(0, 0, 1280, 1024)), askAnew);
}

// Runs the tests without creating an application object, so no platform plugin is loaded and no
// display is needed.
QTEST_APPLESS_MAIN(WindowManagerDecisions)
#include "tst_window_manager_decisions.moc"
