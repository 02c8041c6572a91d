// SPDX-License-Identifier: MIT
// One round through both windows of the real program under each of the X11
// desktops people run, and with no window manager at all: what the screen
// shows each time the pattern comes back, how the dialog looks and where it
// stays, what the window manager was told about both windows, and that keys,
// close requests and iconifying never leave the screen without a window.

#include "dialog_geometry.h"
#include "program_driver.h"
#include "reference_picture.h"
#include "x_map_watch.h"
#include "x_session.h"
#include "x_window_watch.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <utility>
#include <vector>

namespace {

constexpr QSize kScreen(1280, 1024);
constexpr int kWaitMs = 30000;
// How long a window manager may take to carry out an iconify request before
// the round takes it as refused (some have no iconic state at all).
constexpr int kIconifyMs = 5000;
// How long the dialog may take to reach its place once it is mapped.
constexpr int kPlaceSettleMs = 3000;
constexpr QRgb kWhite = qRgb(255, 255, 255);
// The dialog's frame is a thin dark line: darker than this in every channel.
constexpr int kFrameBrightest = 0x80;

// Which of the program's windows.
enum class Windows { None, Pattern, Dialog, Both };

// One desktop of desktops.cmake, where the rows are written with these
// fields' names as flags.
struct DesktopRow {
    const char* tag;
    bool windowManager = true;
    XSession::Desktop desktop;
    // The window manager's stock configuration decorates every window of the
    // dialog's kind whatever the window asks for (awesome's rules give every
    // normal window and dialog a title bar; fvwm reads no Motif decoration
    // hints unless told to; xmonad gives every window it manages a 1-px X
    // border, herbstluftwm its own frame); the rest of the dialog must still
    // hold.
    bool decoratesAnyWindow = false;
    // The window manager keeps its own list of what its task bar shows and
    // takes no skip-task-bar state from a window, neither before the map nor
    // by client message (fvwm, whose stock task bar sits under the
    // full-screen pattern anyway; herbstluftwm, which has no task bar of its
    // own); everything else must still hold.
    bool ignoresSkipTaskbar = false;
    // The window manager writes every window's _NET_WM_STATE empty, the
    // full-screen pattern's too (matchbox, which makes it cover the screen
    // all the same); the pattern must still cover the screen exactly.
    bool keepsNoState = false;
    // The windows an iconify request leaves as they are, as measured: where
    // nothing gives them an iconic state (no window manager, i3), the
    // window manager keeps it from them (mutter on its own, icewm for the
    // dialog) or the pattern covers the screen itself, past the window
    // manager (twm). Each of them must stay as it is, every other window
    // must become iconic and come back.
    Windows refusesIconify = Windows::None;
    // The window manager's stock keys give Alt+F4 another meaning than the
    // close request: enlightenment's desktop 4, which would take the user
    // away from the program, and Debian's AfterStep's Destroy, which has the
    // X server drop the program's connection. There the close request goes
    // as _NET_CLOSE_WINDOW alone.
    bool altF4IsNotClose = false;
    // The window manager maps no new window over a full-screen one (i3's
    // stock popup_during_fullscreen), so the dialog is mapped only once the
    // pattern has gone: each showing of the dialog may leave a moment with
    // nothing of the program mapped, and nothing else may.
    bool mapsNothingOverFullScreen = false;
    // The window manager now and then slides the pointer into the centre of
    // the window it gives the focus to when the focused one goes
    // (enlightenment's focus revert, from where the last click was, over a
    // few hundred milliseconds, longer under load). A user clicks once the
    // pointer has come to rest where they put it, so there a click on the
    // dialog waits for that.
    bool slidesPointer = false;
};

// An xdotool "key" command: the keys, then Alt+F4 where it is the close
// request.
QStringList KeysAndAltF4(const DesktopRow& row, const QStringList& keys)
{
    QStringList command = QStringList{QStringLiteral("key")} + keys;
    if (!row.altF4IsNotClose)
        command << QStringLiteral("alt+F4");
    return command;
}

QStringList Words(const char* line)
{
    return QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

const std::vector<DesktopRow>& Desktops()
{
    static const std::vector<DesktopRow> rows = {
#include "desktop_rows.inc"
    };
    return rows;
}

// False for a window manager started with --x11 that no longer knows the
// option: mutter dropped its X11 session in version 49.
bool HasX11Session(const XSession::Desktop& desktop)
{
    if (!desktop.windowManager.contains(QStringLiteral("--x11")))
        return true;
    QProcess help;
    help.start(desktop.windowManager.first(), {QStringLiteral("--help")});
    if (!help.waitForFinished(10000))
        return true;
    return help.readAllStandardOutput().contains("--x11 ");
}

// What the X server and the window manager say about the windows.
class Looks {
public:
    explicit Looks(const XSession& session) : session_(session) {}

    [[nodiscard]] QString property(const QString& id, const char* name) const
    {
        return QString::fromLocal8Bit(
            session_.run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QLatin1String(name)}));
    }

    // The window itself, or with -frame the window manager's frame around it;
    // *border gets the X border the window manager gave the window (xwininfo
    // puts the upper left corner outside it).
    [[nodiscard]] QRect geometry(const QString& id, bool frame = false, int* border = nullptr) const
    {
        QStringList arguments = {QStringLiteral("-id"), id};
        if (frame)
            arguments.prepend(QStringLiteral("-frame"));
        const QString info = QString::fromLocal8Bit(session_.run(QStringLiteral("xwininfo"), arguments));
        const auto number = [&](const char* label) {
            const QRegularExpression pattern(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)"));
            return pattern.match(info).captured(1).toInt();
        };
        const int width = number("Border width");
        if (border)
            *border = width;
        return {number("Absolute upper-left X") + width, number("Absolute upper-left Y") + width, number("Width"),
                number("Height")};
    }

    // Polls until the window's _NET_WM_STATE holds every one of the states;
    // empty then, else what it holds.
    [[nodiscard]] QString waitForStates(const QString& id, const QStringList& states) const
    {
        const QDeadlineTimer deadline(kWaitMs);
        QString held;
        do {
            held = property(id, "_NET_WM_STATE");
            if (std::all_of(states.begin(), states.end(), [&](const QString& s) { return held.contains(s); }))
                return {};
            QThread::msleep(50);
        } while (!deadline.hasExpired());
        return held.trimmed();
    }

    // An empty caption: the property empty or not there at all.
    [[nodiscard]] QString caption(const QString& id) const
    {
        QString shown;
        for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
            const QString line = property(id, name).trimmed();
            if (line.contains(QLatin1String("not found")))
                continue;
            const QString value = line.section(QLatin1Char('='), 1).trimmed();
            if (!value.isEmpty() && value != QLatin1String("\"\""))
                shown += QStringLiteral("%1 %2; ").arg(QLatin1String(name), value);
        }
        return shown;
    }

    // The window with the keyboard focus, and its class.
    [[nodiscard]] QString focus() const
    {
        const QString id =
            QString::fromLatin1(session_.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed());
        if (!id.isEmpty())
            return id + QLatin1Char(' ') + property(id, "WM_CLASS").trimmed();
        // No client's window holds it: the root, none, or a window manager's own.
        const QString raw = QString::fromLatin1(
            session_.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("-f")})
                .trimmed());
        return QStringLiteral("no client's window (%1)").arg(raw);
    }

    [[nodiscard]] bool hasProgramIcon(const QString& id) const
    {
        return property(id, "_NET_WM_ICON").contains(QLatin1String("Icon (32 x 32)"));
    }

    // For a failure that was not seen again: how the X server and the window
    // manager hold the window, and where the focus is.
    [[nodiscard]] QString scene(const QString& id) const
    {
        return QStringLiteral("[%1; %2; %3; active %4; focus %5]")
            .arg(DescribeXWindow(session_.environment(), id), property(id, "WM_STATE").simplified(),
                 property(id, "_NET_WM_STATE").simplified(),
                 QString::fromLocal8Bit(session_.run(QStringLiteral("xprop"),
                                                     {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}))
                     .simplified(),
                 focus());
    }

private:
    const XSession& session_;
};

// Follows a window, as the X server reports it, while the window manager
// iconifies it and the program brings it back, in the same X window or in
// the one it makes in its place.
class IconicWatch {
public:
    IconicWatch(const XSession& session, const QString& id) : watch_(session.display(), id) {}

    // Whether the window left the screen within timeoutMs (WM_STATE Iconic,
    // or unmapped by the window manager) and was back within kWaitMs, mapped,
    // Normal and with the keyboard focus, in its own X window or in the one
    // the program made in its place: empty if both, "refused" if it never
    // left. A WM_STATE is read when its change is, so a state the program
    // undid at once may read as the next one; the unmap is never missed.
    QString iconifiedAndBack(int timeoutMs)
    {
        if (!watch_.error().isEmpty())
            return watch_.error();
        using Change = XWindowWatch::Change;
        bool left = false;
        bool mapped = true;
        bool focused = false;
        Change state = Change::Normal;
        QDeadlineTimer deadline(timeoutMs);
        QElapsedTimer away;
        while (const auto change = watch_.next(int(deadline.remainingTime()))) {
            static const char* const kNames[] = {"unmapped",  "mapped",   "Normal",  "Iconic",
                                                 "Withdrawn", "replaced", "focused", "unfocused"};
            seen_ += QLatin1String(kNames[int(*change)]) + QLatin1Char(' ');
            switch (*change) {
            case Change::Replaced:
                mapped = false;
                focused = false;
                state = Change::Withdrawn;
                break;
            case Change::Unmapped:
            case Change::Mapped:
                mapped = *change == Change::Mapped;
                break;
            case Change::Focused:
            case Change::Unfocused:
                focused = *change == Change::Focused;
                break;
            default:
                state = *change;
                break;
            }
            if (!left && (!mapped || state == Change::Iconic)) {
                left = true;
                away.start();
                deadline.setRemainingTime(kWaitMs);
            }
            // Back on screen for the user from here, though maybe not yet
            // where the keys go.
            if (left && mapped && state == Change::Normal && awayMs_ == 0)
                awayMs_ = double(away.nsecsElapsed()) / 1e6;
            if (left && mapped && state == Change::Normal && focused)
                return {};
        }
        if (!left)
            return QStringLiteral("refused");
        return (!mapped                   ? QStringLiteral("stayed off screen")
                : state != Change::Normal ? QStringLiteral("came back, but its WM_STATE is not Normal")
                                          : QStringLiteral("came back, but without the keyboard focus")) +
               QStringLiteral(" (seen: %1)").arg(seen_.trimmed());
    }

    // How long the window was off screen, once it came back.
    [[nodiscard]] double awayMs() const { return awayMs_; }

private:
    XWindowWatch watch_;
    double awayMs_ = 0;
    // The changes seen, in order, for a failure's message.
    QString seen_;
};

// The program's windows and their states, and what stands around the one
// named: for a failure's message.
QString WindowsNow(const XSession& session, const ProgramDriver& program, const QString& window)
{
    return program.describeWindows() + QLatin1Char(' ') + Looks(session).scene(window);
}

// The window-background colour this desktop's platform theme gives, read by
// a program of the tests' own in the program's environment; white if the
// reading fails, which the picture then shows.
QRgb WindowBackground(const XSession& session)
{
    int status = -1;
    const QColor colour(
        QString::fromLatin1(session.run(QStringLiteral(TESMO_WINDOW_BACKGROUND_PROBE), {}, &status).trimmed()));
    if (status != 0 || !colour.isValid()) {
        qWarning("the window background could not be read: taking white");
        return kWhite;
    }
    if (colour.rgb() != kWhite)
        qInfo("the platform theme's window background is %s", qPrintable(colour.name()));
    return colour.rgb();
}

// What is wrong with the dialog as the screen shows it; empty if nothing.
QString DialogLookProblem(const QImage& shown)
{
    const QImage icon = reference::OnWhite(QImage(QStringLiteral(TESMO_PICTURES_DIR "/tesmo-32.png")));
    const QImage logo =
        QImage(QStringLiteral(TESMO_PICTURES_DIR "/quenlor-logo.png")).convertToFormat(QImage::Format_RGB32);
    if (const QString wrong = reference::Compare(shown.copy(dialog::kIcon), icon); !wrong.isEmpty())
        return QStringLiteral("icon ") + wrong;
    if (const QString wrong = reference::Compare(shown.copy(dialog::kLogo), logo); !wrong.isEmpty())
        return QStringLiteral("logo ") + wrong;
    if ((shown.pixel(dialog::InWindow(QPoint(10, 170))) & 0xFFFFFF) != (kWhite & 0xFFFFFF))
        return QStringLiteral("the background inside the frame is not white");
    const QRect inner = shown.rect().adjusted(dialog::kFrame, dialog::kFrame, -dialog::kFrame, -dialog::kFrame);
    const QRgb frame = shown.pixel(0, 0);
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (inner.contains(x, y))
                continue;
            const QRgb pixel = shown.pixel(x, y);
            if (pixel != frame || qRed(pixel) >= kFrameBrightest || qGreen(pixel) >= kFrameBrightest ||
                qBlue(pixel) >= kFrameBrightest)
                return QStringLiteral("frame pixel %1,%2 is #%3").arg(x).arg(y).arg(pixel & 0xFFFFFF, 6, 16);
        }
    }
    return {};
}

// The program running on one desktop, and what it must look like there:
// each check returns what is wrong, empty if nothing.
class Round {
public:
    Round(const XSession& session, ProgramDriver& program, const DesktopRow& row, XMapWatch& mapWatch, QRgb background)
        : session_(session), program_(program), row_(row), mapWatch_(mapWatch),
          pattern_(reference::ExpectedPicture(kScreen.width(), kScreen.height(), background))
    {
    }

    QString checkPattern(const char* when);
    QString checkDialog(const char* when);
    QString checkIconify(const QString& window, bool dialog);
    // A click of the program's window at the point, as this desktop's
    // user makes it.
    void click(const QString& window, QPoint point) const;
    // Whether a window of the program was mapped at every moment since the
    // last look, as the X server reported it; empty if so.
    QString noGap();

private:
    // The top left corner of a window of the given size in the screen's
    // middle, an odd remainder left to the right and below.
    static QPoint exactMiddle(QSize size)
    {
        return {(kScreen.width() - size.width()) / 2, (kScreen.height() - size.height()) / 2};
    }

    // The dialog centred on the screen, as when first shown; empty if so.
    static QString notCentred(const QRect& place)
    {
        if (place.size() == dialog::kWindowSize && std::abs(2 * place.x() + place.width() - kScreen.width()) <= 1 &&
            std::abs(2 * place.y() + place.height() - kScreen.height()) <= 1)
            return {};
        return QStringLiteral("at %1,%2 %3x%4, not centred")
            .arg(place.x())
            .arg(place.y())
            .arg(place.width())
            .arg(place.height());
    }

    // The dialog where it was first shown; empty if so.
    [[nodiscard]] QString movedFrom(const QRect& place, const QString& wmState) const
    {
        if (place == dialogPlace_)
            return {};
        return QStringLiteral("moved to %1,%2 %3x%4 from %5,%6 (WM_STATE %7)")
            .arg(place.x())
            .arg(place.y())
            .arg(place.width())
            .arg(place.height())
            .arg(dialogPlace_.x())
            .arg(dialogPlace_.y())
            .arg(wmState.simplified());
    }

    [[nodiscard]] QStringList expectedStates(bool fullScreen) const
    {
        QStringList states;
        if (row_.keepsNoState)
            return states;
        if (fullScreen)
            states << QStringLiteral("_NET_WM_STATE_FULLSCREEN");
        if (!row_.ignoresSkipTaskbar)
            states << QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR");
        return states;
    }

    const XSession& session_;
    ProgramDriver& program_;
    const DesktopRow& row_;
    XMapWatch& mapWatch_;
    // Since the last look at the watch.
    int dialogShowings_ = 0;
    const QImage pattern_;
    // Where the dialog was first shown, centred; it must stay there.
    QRect dialogPlace_;
};

void Round::click(const QString& window, QPoint point) const
{
    if (row_.slidesPointer) {
        program_.clickWindowOncePointerStays(window, point);
    } else {
        program_.clickWindow(window, point);
    }
}

QString Round::checkPattern(const char* when)
{
    const QString where = QStringLiteral("pattern %1: ").arg(QLatin1String(when));
    // The picture first: the window that shows it is the pattern's, even
    // where that is a new X window.
    QImage shot;
    if (!session_.waitForScreen(pattern_, kWaitMs, &shot))
        return where + reference::Compare(shot, pattern_) + QStringLiteral("; the program's windows: ") +
               WindowsNow(session_, program_, program_.patternWindow());
    QString problem = program_.waitForOnly(false);
    if (!problem.isEmpty())
        return where + problem;
    const Looks looks(session_);
    const QString& id = program_.patternWindow();
    problem = looks.waitForStates(id, expectedStates(true));
    if (!problem.isEmpty()) {
        const bool stillExact = session_.waitForScreen(pattern_, 0, &shot);
        return where + QStringLiteral("states ") + problem + QLatin1Char(' ') + looks.scene(id) +
               (stillExact ? QStringLiteral(", the screen still exact") : QStringLiteral(", the screen now wrong"));
    }
    if (looks.geometry(id) != QRect(QPoint(0, 0), kScreen))
        return where + QStringLiteral("does not cover the screen ") + looks.scene(id);
    if (!program_.waitForFocus(id))
        return where + QStringLiteral("not the active window; the focus is on %1 ").arg(looks.focus()) +
               looks.scene(id);
    if (const QString caption = looks.caption(id); !caption.isEmpty())
        return where + QStringLiteral("caption ") + caption;
    if (!looks.hasProgramIcon(id))
        return where + QStringLiteral("no window icon");
    return {};
}

QString Round::checkDialog(const char* when)
{
    const QString where = QStringLiteral("dialog %1: ").arg(QLatin1String(when));
    if (QByteArrayView(when).endsWith("showing"))
        ++dialogShowings_;
    QString problem = program_.waitForOnly(true);
    if (!problem.isEmpty())
        return where + problem;
    const Looks looks(session_);
    const QString& id = program_.dialogWindow();
    // Where it stands once the window manager and the program are done with
    // placing it: lwm's frame moves the dialog, which then moves back.
    int border = 0;
    QRect place;
    // At the first showing a place a pixel off the exact middle (a window
    // manager's border) is taken only if the dialog is still there at the
    // bound: bspwm maps it a pixel off until the program has put it back,
    // which under load came after the first look, and every later showing
    // keeps the place the first one took.
    const QDeadlineTimer placed(kPlaceSettleMs);
    do {
        place = looks.geometry(id, false, &border);
        problem = dialogPlace_.isNull() ? notCentred(place) : movedFrom(place, looks.property(id, "WM_STATE"));
        const bool settled = !dialogPlace_.isNull() || place.topLeft() == exactMiddle(place.size());
        if (problem.isEmpty() && settled)
            break;
        QThread::msleep(50);
    } while (!placed.hasExpired());
    if (!problem.isEmpty())
        return where + problem;
    if (dialogPlace_.isNull())
        dialogPlace_ = place;
    // Nothing of the window manager's around it: no title bar, no border.
    if (!row_.decoratesAnyWindow) {
        if (looks.geometry(id, true) != place || border != 0)
            return where + QStringLiteral("the window manager framed it");
        const QString extents = looks.property(id, "_NET_FRAME_EXTENTS");
        if (!extents.contains(QLatin1String("not found")) && !extents.contains(QLatin1String("= 0, 0, 0, 0")))
            return where + extents.trimmed();
    }
    // Not resizable.
    const QString size = QStringLiteral("%1 by %2").arg(place.width()).arg(place.height());
    const QString hints = looks.property(id, "WM_NORMAL_HINTS");
    if (!hints.contains(QStringLiteral("minimum size: ") + size) ||
        !hints.contains(QStringLiteral("maximum size: ") + size))
        return where + hints;
    problem = looks.waitForStates(id, expectedStates(false));
    if (!problem.isEmpty())
        return where + QStringLiteral("states ") + problem;
    if (const QString caption = looks.caption(id); !caption.isEmpty())
        return where + QStringLiteral("caption ") + caption;
    if (!looks.hasProgramIcon(id))
        return where + QStringLiteral("no window icon");
    if (!program_.waitForFocus(id))
        return where + QStringLiteral("does not have the keyboard focus; it is on %1 ").arg(looks.focus()) +
               looks.scene(id);

    // The program's own thin frame, and the pictures at their places inside it.
    const QDeadlineTimer deadline(kWaitMs);
    QString wrong;
    do {
        wrong = DialogLookProblem(session_.grabScreen().copy(place));
        if (wrong.isEmpty())
            return {};
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return where + wrong;
}

QString Round::checkIconify(const QString& window, bool dialog)
{
    const char* const name = dialog ? "dialog" : "pattern";
    if (QString gaps = noGap(); !gaps.isEmpty())
        return QStringLiteral("before iconifying the %1: %2").arg(QLatin1String(name), gaps);
    const bool refuses =
        row_.refusesIconify == Windows::Both || row_.refusesIconify == (dialog ? Windows::Dialog : Windows::Pattern);
    IconicWatch watch(session_, window);
    program_.xdotool({QStringLiteral("windowminimize"), window});
    const QString outcome = watch.iconifiedAndBack(row_.windowManager ? kIconifyMs : 0);
    if (refuses && outcome != QLatin1String("refused"))
        return QStringLiteral("iconified %1: the row says it is refused, but it was iconified (%2)")
            .arg(QLatin1String(name), outcome.isEmpty() ? QStringLiteral("and came back") : outcome);
    if (!outcome.isEmpty() && outcome != QLatin1String("refused"))
        return QStringLiteral("iconified %1: %2; its windows: %3")
            .arg(QLatin1String(name), outcome, WindowsNow(session_, program_, window));
    if (outcome.isEmpty())
        qInfo("%s: the %s was iconified and came back after %.1f ms", row_.tag, name, watch.awayMs());
    else if (!refuses)
        return QStringLiteral("iconified %1: the request was refused").arg(QLatin1String(name));
    else
        qInfo("%s: the %s was not iconified, as the row says", row_.tag, name);
    QString problem = dialog ? checkDialog("after iconifying") : checkPattern("after iconifying");
    // The window manager took the window off the screen, as asked: the rule
    // holds again from here.
    mapWatch_.takeGaps();
    dialogShowings_ = 0;
    return problem;
}

QString Round::noGap()
{
    const XMapWatch::Gaps gaps = mapWatch_.takeGaps();
    const int allowed = row_.mapsNothingOverFullScreen ? std::exchange(dialogShowings_, 0) : 0;
    if (!mapWatch_.error().isEmpty())
        return mapWatch_.error();
    if (gaps.count <= allowed) {
        if (gaps.count > 0)
            qInfo("%s: nothing of the program mapped at %d showings of the dialog, the longest for %.1f ms", row_.tag,
                  gaps.count, gaps.longestMs);
        return {};
    }
    return QStringLiteral("%1 times no window of the program was mapped, the longest for %2 ms (%3)")
        .arg(gaps.count)
        .arg(gaps.longestMs, 0, 'f', 1)
        .arg(gaps.changes.trimmed());
}

} // namespace

class E2EDesktops : public QObject {
    Q_OBJECT

private slots:
    void roundThroughBothWindows_data();
    void roundThroughBothWindows();
};

void E2EDesktops::roundThroughBothWindows_data()
{
    QTest::addColumn<int>("desktop");
    for (std::size_t i = 0; i < Desktops().size(); ++i)
        QTest::newRow(Desktops()[i].tag) << int(i);
}

void E2EDesktops::roundThroughBothWindows()
{
    QFETCH(int, desktop);
    const DesktopRow& row = Desktops().at(std::size_t(desktop));
    if (!HasX11Session(row.desktop))
        QSKIP(
            qPrintable(QStringLiteral("%1 has no X11 window manager any more (mutter 49 and later run on Wayland only)")
                           .arg(row.desktop.windowManager.join(QLatin1Char(' ')))));
    XSession session({kScreen, row.windowManager, row.desktop});
    START_SESSION(session);
    // Read before the program starts, so that nothing else meets the desktop
    // while the program comes up.
    const QRgb background = WindowBackground(session);
    XMapWatch mapWatch(session.display());
    QVERIFY2(mapWatch.error().isEmpty(), qPrintable(mapWatch.error()));
    ProgramDriver program(session, session.launch(QStringLiteral(TESMO_BINARY)));
    const auto stopOnFailure = qScopeGuard([&] {
        if (program.running()) {
            program.process().kill();
            program.process().waitForFinished(3000);
        }
    });
    Round round(session, program, row, mapWatch, background);

    QString problem = program.waitForStart();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    mapWatch.follow(program.patternWindow());
    problem = round.checkPattern("at start");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // Keys and the window manager's close request change nothing.
    const QString& pattern = program.patternWindow();
    program.xdotool(KeysAndAltF4(
        row, {QStringLiteral("Escape"), QStringLiteral("Return"), QStringLiteral("space"), QStringLiteral("Tab")}));
    session.run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), pattern});
    // Looked at once the program has handled the keys (a close request
    // comes through the window manager, which may pass it on later).
    QVERIFY2(mapWatch.ping(pattern, kWaitMs), "the pattern did not answer a ping after the keys");
    problem = round.checkPattern("after keys and a close request");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // A click on the stripes -> the dialog, centred.
    round.click(pattern, QPoint(kScreen.width() / 2 + 1, kScreen.height() / 2));
    problem = round.checkDialog("first showing");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString dialog = program.dialogWindow();
    program.xdotool(KeysAndAltF4(row, {QStringLiteral("Escape")}));
    session.run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), dialog});
    QVERIFY2(mapWatch.ping(dialog, kWaitMs), "the dialog did not answer a ping after Escape");
    problem = round.checkIconify(dialog, true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // Space on "OK", which holds the focus -> the very same pattern.
    program.key(QStringLiteral("space"));
    problem = round.checkPattern("after Space on OK");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = round.checkIconify(pattern, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // A click on the grey scale, "OK".
    round.click(pattern, QPoint(10, 10));
    problem = round.checkDialog("second showing");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    round.click(program.dialogWindow(), dialog::kOkButton.center());
    problem = round.checkPattern("after OK");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // A click on the colour bars, a click on the dialog's background.
    round.click(pattern, QPoint(kScreen.width() - 10, kScreen.height() - 10));
    problem = round.checkDialog("third showing");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    round.click(program.dialogWindow(), dialog::kBackground);
    problem = round.checkPattern("after a click on the dialog's background");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // "Exit" ends the program with status 0.
    round.click(pattern, QPoint(kScreen.width() / 3, kScreen.height() / 2));
    problem = round.checkDialog("fourth showing");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = round.noGap();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    round.click(program.dialogWindow(), dialog::kExitButton.center());
    QVERIFY2(program.waitForExit(kWaitMs), qPrintable(QStringLiteral("the program did not end; its windows: ") +
                                                      WindowsNow(session, program, dialog)));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(E2EDesktops)
#include "tst_e2e_desktops.moc"
