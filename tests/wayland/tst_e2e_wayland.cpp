// SPDX-License-Identifier: MIT
// The real program as a native client of headless Wayland compositors, at
// whole and fractional output scales: every pixel of the output against the
// independent model of the picture at the output's size in device pixels,
// through pattern -> dialog -> pattern and out through "Exit"; the pattern
// drawn once (counted by gdb breakpoints); the dialog centred; the output
// the compositor chooses; the compositor going away or hanging.

#include "dialog_geometry.h"
#include "dialog_pixels.h"
#include "reference_picture.h"
#include "wayland_session.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>

namespace {

constexpr int kWaitMs = 30000;
// gdb loads the program and its libraries before it runs.
constexpr int kFirstWaitMs = 120000;
constexpr QRgb kWhite = qRgb(255, 255, 255);
// How many looks at sway's tree, 50 ms apart, a new window must keep its place for.
constexpr int kSteadyLooks = 4;
// How far the dialog may be off the middle of the output, in pixels of the
// output layout: a compositor halves an odd remainder either way.
constexpr int kCentringSlack = 1;
// How long the program waits for the compositor at the most
// (src/platform/wayland/wayland_connection.cpp), and how much longer ending
// may take under gdb.
constexpr int kCompositorBoundMs = 10000;
constexpr int kEndingSlackMs = 5000;
// The bound of a wait for the program to be told of the pointer after a
// motion.
constexpr int kPointerWaitMs = 10000;

using Compositor = WaylandSession::Compositor;

// One compositor of compositors.cmake; the tag is the CTest entry's.
struct CompositorRow {
    const char* tag;
    Compositor compositor;
    QSize mode;
    double scale;
};

constexpr CompositorRow kCompositors[] = {
#include "compositor_rows.inc"
};

// What a file holds, empty if it cannot be read (not written yet).
QString FileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// The program under gdb, which counts how often it draws the pattern and
// reports how it ended.
class CountedProgram {
public:
    CountedProgram(const WaylandSession& session, const QString& directory)
        : script_(directory + QStringLiteral("/count.gdb"))
    {
        QFile file(script_);
        // Without its script gdb would run the program uncounted.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s: %s", qPrintable(script_), qPrintable(file.errorString()));
        file.write(
            "set pagination off\nset confirm off\nset breakpoint pending off\n"
            "set $draws = 0\nbreak tesmo::DrawPattern\ncommands\nsilent\nset $draws = $draws + 1\ncontinue\nend\n"
            "set $layouts = 0\nbreak tesmo::ComputeLayout\ncommands\nsilent\nset $layouts = $layouts + 1\n"
            "continue\nend\n"
            // Qt's Wayland client, loaded once the program runs.
            "set breakpoint pending on\n"
            "break QtWaylandClient::QWaylandInputDevice::Pointer::pointer_enter\n"
            "commands\nsilent\nprintf \"pointer entered\\n\"\ncontinue\nend\n"
            "break QtWaylandClient::QWaylandInputDevice::Pointer::pointer_motion\n"
            "commands\nsilent\nprintf \"pointer moved\\n\"\ncontinue\nend\n"
            "run\n"
            "printf \"counted %d draws, %d layouts\\n\", $draws, $layouts\n");
        file.close();
        // LeakSanitizer cannot run under a debugger; exitEndsCleanly runs
        // the program without one.
        QProcessEnvironment noLeakCheck;
        noLeakCheck.insert(QStringLiteral("ASAN_OPTIONS"),
                           qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
        process_ = session.launch(QStringLiteral("gdb"),
                                  {QStringLiteral("-q"), QStringLiteral("-batch"), QStringLiteral("-x"), script_,
                                   QStringLiteral("--args"), QStringLiteral(TESMO_BINARY)},
                                  noLeakCheck);
    }
    ~CountedProgram()
    {
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    CountedProgram(const CountedProgram&) = delete;
    CountedProgram& operator=(const CountedProgram&) = delete;

    // Ends the program from outside, where the compositor offers no input.
    void terminate() const
    {
        const auto pid = Inferior();
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGTERM);
    }

    // What says that the compositor has put the pointer on one of the
    // program's surfaces, from now on: the program was told that the
    // pointer entered it or moved over it (gdb prints each as it comes).
    // What it was told before is left behind; the wait is bounded.
    [[nodiscard]] std::function<bool()> pointerWatch()
    {
        while (process_->waitForReadyRead(0)) {
        }
        output_ += QString::fromLocal8Bit(process_->readAllStandardOutput());
        return [this] {
            const QDeadlineTimer deadline(kPointerWaitMs);
            for (;;) {
                const QByteArray line = session::ReadLine(*process_, static_cast<int>(deadline.remainingTime()));
                if (!line.isEmpty())
                    output_ += QString::fromLocal8Bit(line) + QLatin1Char('\n');
                if (line.startsWith("pointer "))
                    return true;
                if (deadline.hasExpired() || !running())
                    return false;
            }
        };
    }

    // Once gdb has ended: what it counted and how the program ended.
    bool finish(int timeoutMs)
    {
        if (!process_->waitForFinished(timeoutMs))
            return false;
        output_ += QString::fromLocal8Bit(process_->readAllStandardOutput());
        return true;
    }
    // For a failure's message: whether the program still runs, and the end of
    // what it and gdb have printed so far.
    [[nodiscard]] QString state()
    {
        output_ += QString::fromLocal8Bit(process_->readAllStandardOutput());
        errors_ += QString::fromLocal8Bit(process_->readAllStandardError());
        return QStringLiteral("(the program %1; it printed: %2 | %3)")
            .arg(running() ? QStringLiteral("runs") : QStringLiteral("has ended"), output_.right(1000),
                 errors_.right(1000));
    }
    [[nodiscard]] const QString& output() const { return output_; }
    [[nodiscard]] bool exitedWithStatusZero() const { return output_.contains(QLatin1String("exited normally]")); }
    [[nodiscard]] int count(const char* what) const
    {
        const auto match = QRegularExpression(QStringLiteral("counted (\\d+) draws, (\\d+) layouts")).match(output_);
        if (!match.hasMatch())
            return -1;
        return match.captured(qstrcmp(what, "draws") == 0 ? 1 : 2).toInt();
    }
    [[nodiscard]] bool running() const { return process_->state() == QProcess::Running; }
    // The GL drivers mapped into the program: Mesa's, and the LLVM it
    // compiles with where there is no GPU, which come only once EGL starts.
    [[nodiscard]] QStringList glDrivers() const
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(Inferior()));
        if (!maps.open(QIODevice::ReadOnly))
            return {QStringLiteral("(no maps of the program: %1)").arg(maps.errorString())};
        const QRegularExpression driver(QStringLiteral("\\S*(libLLVM|_dri\\.so|libgallium|_mesa\\.so)\\S*"));
        QStringList found;
        for (auto match = driver.globalMatch(QString::fromLocal8Bit(maps.readAll())); match.hasNext();)
            found << match.next().captured(0);
        found.removeDuplicates();
        return found;
    }

private:
    // The program's pid: the one child of gdb.
    [[nodiscard]] qint64 Inferior() const
    {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(process_->processId()));
        if (!children.open(QIODevice::ReadOnly))
            return -1;
        return children.readAll().trimmed().split(' ').value(0).toLongLong();
    }

    QString script_;
    std::unique_ptr<QProcess> process_;
    QString output_;
    QString errors_;
};

// The one window the program shows, once it is the pattern (full screen)
// or the dialog (not), as sway tells it. A window that has just come up
// may still move: sway places it first and frames it once it and Qt have
// agreed on the decorations; so it counts once it has stayed put for a few
// looks in a row.
std::optional<WaylandSession::Window> WaitForOnly(const WaylandSession& session, bool dialog)
{
    const QDeadlineTimer deadline(kWaitMs);
    std::optional<WaylandSession::Window> last;
    int unchanged = 0;
    do {
        const auto windows = session.windows();
        if (windows.size() == 1 && windows.front().fullScreen != dialog) {
            unchanged = last && last->content == windows.front().content ? unchanged + 1 : 0;
            last = windows.front();
            if (unchanged == kSteadyLooks)
                return last;
        } else {
            last.reset();
        }
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    for (const auto& w : session.windows())
        qWarning("on screen: %d,%d %dx%d%s%s", w.content.x(), w.content.y(), w.content.width(), w.content.height(),
                 w.fullScreen ? ", full screen" : "", w.focused ? ", focused" : "");
    return std::nullopt;
}

// A part of the output, in device pixels, for a window's logical rectangle.
QRect DeviceArea(QRect logical, double scale)
{
    return {static_cast<int>(std::lround(logical.x() * scale)), static_cast<int>(std::lround(logical.y() * scale)),
            static_cast<int>(std::lround(logical.width() * scale)),
            static_cast<int>(std::lround(logical.height() * scale))};
}

// Polls the output until the area satisfies the check.
template <typename Check> QImage WaitForArea(const WaylandSession& session, QRect area, Check check)
{
    const QDeadlineTimer deadline(kWaitMs);
    QImage shot;
    do {
        shot = session.grabScreen().copy(area);
        if (check(shot))
            break;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return shot;
}

bool Same(const QImage& a, const QImage& b)
{
    return reference::Compare(a, b).isEmpty();
}

// Whether a window of the dialog's size stands in the middle of the area
// (both in logical pixels).
bool Centred(QRect window, QRect area)
{
    const QPoint middle((area.width() - dialog::kWindowSize.width()) / 2,
                        (area.height() - dialog::kWindowSize.height()) / 2);
    const QPoint off = window.topLeft() - area.topLeft() - middle;
    return std::abs(off.x()) <= kCentringSlack && std::abs(off.y()) <= kCentringSlack;
}

// GNOME Shell's top bar stays over the top of the output while no window is
// full screen, and the shell centres a dialog in what the bar leaves, as it
// does every dialog. The bar's height in logical pixels: the rows at the top
// whose left-most pixel is not the plain background's (the bottom-left one).
int TopBarHeight(const QImage& shot, double scale)
{
    const QRgb background = shot.pixel(0, shot.height() - 1);
    int rows = 0;
    while (rows < shot.height() && shot.pixel(0, rows) != background)
        ++rows;
    return static_cast<int>(std::lround(rows / scale));
}

// Pattern -> dialog -> pattern, every way there is, and out through "Exit",
// judged by the output's pixels alone (mutter lists no windows): the dialog
// in the middle at every showing (of what a top bar leaves, if the shell
// has one), the exact pattern after every return. Empty if all that held,
// else what did not.
QString RoundByPixels(const WaylandSession& session, const QImage& expected, double scale, bool topBar,
                      CountedProgram& program)
{
    const QSize logical = session.logicalSize();
    std::optional<QRect> first;
    const auto toDialog = [&](QPoint where) -> QString {
        if (QString error = session.click(where, program.pointerWatch()); !error.isEmpty())
            return error;
        const auto dialog = DialogByPixels(session, scale, kWaitMs);
        if (!dialog)
            return QStringLiteral("the dialog did not replace the pattern after a click at %1,%2 %3")
                .arg(where.x())
                .arg(where.y())
                .arg(program.state());
        if (!first) {
            first = dialog;
            const int bar = topBar ? TopBarHeight(session.grabScreen(), scale) : 0;
            qInfo("%s: the dialog at %d,%d of a %dx%d layout, under a top bar of %d", qPrintable(session.describe()),
                  dialog->x(), dialog->y(), logical.width(), logical.height(), bar);
            if (!Centred(*dialog, QRect(0, bar, logical.width(), logical.height() - bar)))
                return QStringLiteral("the dialog is at %1,%2, not in the middle").arg(dialog->x()).arg(dialog->y());
        } else if (*dialog != *first) {
            return QStringLiteral("the dialog moved from %1,%2 to %3,%4")
                .arg(first->x())
                .arg(first->y())
                .arg(dialog->x())
                .arg(dialog->y());
        }
        return {};
    };
    const auto backToPattern = [&](const char* how) -> QString {
        QImage shot;
        if (!session.waitForScreen(expected, kWaitMs, &shot))
            return QStringLiteral("after %1: %2 %3")
                .arg(QLatin1String(how), reference::Compare(shot, expected), program.state());
        return {};
    };
    const auto all = [](std::initializer_list<std::function<QString()>> steps) {
        for (const auto& step : steps) {
            if (QString error = step(); !error.isEmpty())
                return error;
        }
        return QString();
    };
    const QPoint middle(logical.width() / 2, logical.height() / 2);
    return all({
        // The focus is on "OK": Space and Enter return.
        [&] { return toDialog(middle); },
        [&] { return session.key(QStringLiteral("space")); },
        [&] { return backToPattern("Space"); },
        [&] { return toDialog(QPoint(10, 10)); },
        [&] { return session.key(QStringLiteral("Return")); },
        [&] { return backToPattern("Enter"); },
        // A click on a label and Escape change nothing; a click on the
        // background returns.
        [&] { return toDialog(QPoint(logical.width() - 10, logical.height() - 10)); },
        [&] { return session.click(first->topLeft() + dialog::kOnLabel, program.pointerWatch()); },
        [&] { return session.key(QStringLiteral("Escape")); },
        [&] {
            return DialogByPixels(session, scale, kWaitMs) == first ? QString() : QStringLiteral("the dialog went");
        },
        [&] { return session.click(first->topLeft() + dialog::kBackground, program.pointerWatch()); },
        [&] { return backToPattern("a click on the dialog's background"); },
        // "OK", then "Exit".
        [&] { return toDialog(QPoint(logical.width() / 3, logical.height() / 8)); },
        [&] { return session.click(first->topLeft() + dialog::kOkButton.center(), program.pointerWatch()); },
        [&] { return backToPattern("OK"); },
        [&] { return toDialog(QPoint(middle.x(), logical.height() - 5)); },
        [&] { return session.click(first->topLeft() + dialog::kExitButton.center(), program.pointerWatch()); },
    });
}

// Waits for the program's first exact picture on the whole output, then
// clicks it and waits for the dialog; empty if all that happened, else what
// did not. The dialog as sway shows it goes to *dialog.
QString OpenDialogAtStart(const WaylandSession& session, QPoint click, WaylandSession::Window* dialog = nullptr)
{
    const QImage expected = reference::ExpectedPicture(session.mode().width(), session.mode().height(), kWhite);
    QImage shot;
    if (!session.waitForScreen(expected, kFirstWaitMs, &shot))
        return reference::Compare(shot, expected);
    if (QString error = session.click(click); !error.isEmpty())
        return error;
    const auto shown = WaitForOnly(session, true);
    if (!shown)
        return QStringLiteral("the dialog did not come up");
    if (dialog)
        *dialog = *shown;
    return {};
}

} // namespace

class E2EWayland : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void exitEndsCleanly();
    void compositorGoneEndsTheProgram();
    void userPlatformWins();
    void noScreenEndsTheProgram();
    void fullScreenOnFocusedOutput();
    void hungCompositorEndsTheProgram_data();
    void hungCompositorEndsTheProgram();
};

// Each row is its own CTest entry (tests/wayland/compositors.cmake).
void E2EWayland::roundTrip_data()
{
    QTest::addColumn<int>("compositor");
    QTest::addColumn<QSize>("mode");
    QTest::addColumn<double>("scale");
    for (const CompositorRow& row : kCompositors)
        QTest::newRow(row.tag) << int(row.compositor) << row.mode << row.scale;
}

void E2EWayland::roundTrip()
{
    QFETCH(int, compositor);
    QFETCH(QSize, mode);
    QFETCH(double, scale);
    WaylandSession session({Compositor(compositor), mode, scale, true});
    START_SESSION(session);
    QTemporaryDir scratch;
    CountedProgram program(session, scratch.path());

    // One image pixel per device pixel, over the whole output wherever its
    // logical size is a whole number of pixels. Elsewhere the compositor
    // draws the full-screen window at its logical size times the scale,
    // rounded, and what is left of the output is the compositor's.
    const QSize logical = session.logicalSize();
    const QSize drawn(int(std::lround(logical.width() * scale)), int(std::lround(logical.height() * scale)));
    if (drawn != mode)
        qInfo("%s: the window covers %dx%d device pixels", qPrintable(session.describe()), drawn.width(),
              drawn.height());
    // A compositor that refuses its screenshots fails the row, naming why,
    // rather than leave nothing to compare.
    const QString why = session.whyNoScreenshot();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const QImage expected = reference::ExpectedPicture(drawn.width(), drawn.height(), kWhite);
    QImage shot;
    QVERIFY2(session.waitForScreen(expected, kFirstWaitMs, &shot), qPrintable(reference::Compare(shot, expected)));
    QCOMPARE(program.glDrivers(), QStringList());

    if (!session.interactive()) {
        // weston 10 gives clients no way to make input, nor kwin 5 on its
        // virtual output without authorisation: what shows, and how often
        // it was drawn, is what can be checked.
        program.terminate();
        QVERIFY2(program.finish(kWaitMs), "the program did not end on SIGTERM");
        QCOMPARE(program.count("draws"), 1);
        QCOMPARE(program.count("layouts"), 1);
        return;
    }

    // Only sway lists its windows; elsewhere they are told by the pixels.
    if (Compositor(compositor) != Compositor::Sway) {
        QCOMPARE(RoundByPixels(session, expected, scale, Compositor(compositor) == Compositor::GnomeShell, program),
                 QString());
        QVERIFY2(program.finish(kWaitMs), "the program did not end on Exit");
        QVERIFY2(program.exitedWithStatusZero(), qPrintable(program.output().right(2000)));
        QCOMPARE(program.count("draws"), 1);
        QCOMPARE(program.count("layouts"), 1);
        return;
    }

    const auto pattern = WaitForOnly(session, false);
    if (!pattern)
        QFAIL("the pattern is not the one full-screen window");
    const QRect output = pattern->content;
    // Every switch maps the window gone to before it unmaps the one left.
    QCOMPARE(session.watchMaps(), QString());
    WaylandSession::Window dialog{};
    const auto toDialog = [&](QPoint where) -> QString {
        QString error = session.click(where);
        if (!error.isEmpty())
            return error;
        const auto shown = WaitForOnly(session, true);
        if (!shown)
            return QStringLiteral("the dialog did not replace the pattern");
        dialog = *shown;
        return {};
    };
    const auto backToPattern = [&](const char* how) -> QString {
        if (!session.waitForScreen(expected, kWaitMs, &shot))
            return QStringLiteral("after %1: %2 %3")
                .arg(QLatin1String(how), reference::Compare(shot, expected), program.state());
        const auto pattern = WaitForOnly(session, false);
        if (!pattern)
            return QStringLiteral("after %1: no full-screen pattern").arg(how);
        return pattern->title.isEmpty()
                   ? QString()
                   : QStringLiteral("after %1: the pattern's caption is \"%2\"").arg(how, pattern->title);
    };

    // The first show: the focus is on "OK", so Space returns.
    QCOMPARE(toDialog(QPoint(output.width() / 2, output.height() / 2)), QString());
    qInfo("%s: the dialog at %d,%d %dx%d of a %dx%d layout", qPrintable(session.describe()), dialog.content.x(),
          dialog.content.y(), dialog.content.width(), dialog.content.height(), output.width(), output.height());
    QVERIFY(dialog.focused);
    QCOMPARE(dialog.title, QString());
    QVERIFY2(Centred(dialog.content, output), "the dialog is not in the middle of the output");
    QCOMPARE(session.key(QStringLiteral("space")), QString());
    QCOMPARE(backToPattern("Space on the first dialog"), QString());

    // Enter on "OK".
    QCOMPARE(toDialog(QPoint(10, 10)), QString());
    QCOMPARE(session.key(QStringLiteral("Return")), QString());
    QCOMPARE(backToPattern("Enter"), QString());

    // A click on the dialog's background; the dialog keeps its first place.
    const QRect firstPlace = dialog.content;
    QCOMPARE(toDialog(QPoint(output.width() - 10, output.height() - 10)), QString());
    QCOMPARE(dialog.content, firstPlace);
    QCOMPARE(session.click(dialog.content.topLeft() + dialog::kBackground), QString());
    QCOMPARE(backToPattern("a click on the dialog's background"), QString());

    // A label, Escape and the compositor's close request change nothing;
    // Tab after them moves the focus to "Exit", and once that shows they
    // have long been handled. Tab again brings it back to "OK".
    QCOMPARE(toDialog(QPoint(output.width() / 3, output.height() / 8)), QString());
    const QRect area = DeviceArea(dialog.content, scale).intersected(QRect(QPoint(0, 0), mode));
    const QImage okFocused = session.grabScreen().copy(area);
    QCOMPARE(session.click(dialog.content.topLeft() + dialog::kOnLabel), QString());
    QCOMPARE(session.key(QStringLiteral("Escape")), QString());
    QCOMPARE(session.closeFocused(), QString());
    QCOMPARE(session.key(QStringLiteral("Tab")), QString());
    QVERIFY2(!Same(WaitForArea(session, area, [&](const QImage& s) { return !Same(s, okFocused); }), okFocused),
             "Tab did not move the focus");
    const auto still = WaitForOnly(session, true);
    if (!still)
        QFAIL("Escape, a close request or a click on a label took the dialog away");
    QCOMPARE(still->content, dialog.content);
    QCOMPARE(session.key(QStringLiteral("Tab")), QString());
    QVERIFY(Same(WaitForArea(session, area, [&](const QImage& s) { return Same(s, okFocused); }), okFocused));

    // "OK".
    QCOMPARE(session.click(dialog.content.topLeft() + dialog::kOkButton.center()), QString());
    QCOMPARE(backToPattern("OK"), QString());

    // "Exit": status 0, and the pattern was drawn once in all.
    QCOMPARE(toDialog(QPoint(output.width() / 2, output.height() - 5)), QString());
    QCOMPARE(session.click(dialog.content.topLeft() + dialog::kExitButton.center()), QString());
    QVERIFY2(program.finish(kWaitMs), "the program did not end on Exit");
    QVERIFY2(program.exitedWithStatusZero(), qPrintable(program.output().right(2000)));
    QCOMPARE(program.count("draws"), 1);
    QCOMPARE(program.count("layouts"), 1);
    const int gaps = session.gapsBetweenMaps();
    QVERIFY2(gaps == 0, qPrintable(QStringLiteral("%1 moments with no window of the program mapped").arg(gaps)));
}

void E2EWayland::exitEndsCleanly()
{
    // Without a debugger, so that the sanitizers' leak check runs too.
    // libwayland-client has no frame pointers: the fast unwinder would stop
    // in it, and a leak report would name no caller to tell Qt's objects
    // from the program's own.
    WaylandSession session({Compositor::Sway, QSize(1920, 1080), 1.5, true});
    START_SESSION(session);
    QProcessEnvironment fullStacks;
    fullStacks.insert(QStringLiteral("ASAN_OPTIONS"),
                      qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":fast_unwind_on_malloc=0"));
    auto app = session.launch(QStringLiteral(TESMO_BINARY), {}, fullStacks);
    const auto stop = qScopeGuard([&] {
        app->kill();
        app->waitForFinished(5000);
    });
    WaylandSession::Window dialog{};
    QCOMPARE(OpenDialogAtStart(session, QPoint(640, 360), &dialog), QString());
    QCOMPARE(session.click(dialog.content.topLeft() + dialog::kExitButton.center()), QString());
    QVERIFY2(app->waitForFinished(kWaitMs), "the program did not end on Exit");
    const QByteArray errors = app->readAllStandardError().right(6000);
    QVERIFY2(app->exitStatus() == QProcess::NormalExit && app->exitCode() == 0, errors.constData());
}

void E2EWayland::compositorGoneEndsTheProgram()
{
    WaylandSession session({Compositor::Sway, QSize(1920, 1080), 1.5, true});
    START_SESSION(session);
    auto app = session.launch(QStringLiteral(TESMO_BINARY));
    const auto stop = qScopeGuard([&] {
        app->kill();
        app->waitForFinished(5000);
    });
    // With the dialog up, the state the program spends most of its life in
    // besides the pattern.
    QCOMPARE(OpenDialogAtStart(session, QPoint(100, 100)), QString());

    session.killCompositor();
    QVERIFY2(app->waitForFinished(kWaitMs), "the program hangs after losing its compositor");
    QCOMPARE(app->exitStatus(), QProcess::NormalExit);
    QVERIFY(app->exitCode() != 0);
    QStringList lines =
        QString::fromLocal8Bit(app->readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Qt's Wayland plugin reads the connection on its event thread as well as
    // on the main thread; both can find it broken and print the same warning
    // before the process exits. One message, said once or twice, is fine;
    // anything else (a crash report, a second message) is not.
    lines.removeDuplicates();
    // Qt 6.8 also says, as its screens go with the connection, that a
    // window's device pixel ratio was stale: Qt's own diagnostic.
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("The cached device pixel ratio")); });
    QVERIFY2(lines.size() == 1, qPrintable(QStringLiteral("expected one message, got: %1").arg(lines.join(" | "))));
    qInfo("lost compositor: status %d, \"%s\"", app->exitCode(), qPrintable(lines.first()));
}

void E2EWayland::userPlatformWins()
{
    // A running compositor, but the user asked for X11, which is not there:
    // the program must not go to Wayland behind the user's back.
    WaylandSession session({Compositor::Sway, QSize(1024, 768), 1.0, false});
    START_SESSION(session);
    QProcessEnvironment env = session.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TESMO_BINARY), {});
    QVERIFY2(app.waitForFinished(kWaitMs), "the program went to the Wayland compositor");
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 1);
    const QByteArray err = app.readAllStandardError();
    // Ending by itself, at once, with this one message is what shows it never
    // went to the compositor: once ended it has no windows there anyway.
    QVERIFY2(err.count('\n') == 1 && err.contains("DISPLAY is not set") && !err.contains("Wayland"), err.constData());
}

void E2EWayland::noScreenEndsTheProgram()
{
    // A compositor that offers no output (as enlightenment's Wayland mode
    // does): there is nothing to show the pattern on, which ends the program
    // as a missing display does, after the wait for an output to come.
    WaylandSession::Options options{Compositor::Sway, QSize(1920, 1080), 1.0, false};
    options.outputs = 0;
    WaylandSession session(options);
    START_SESSION(session);
    QProcess app;
    app.setProcessEnvironment(session.environment());
    app.start(QStringLiteral(TESMO_BINARY), {});
    const auto stop = qScopeGuard([&] {
        app.kill();
        app.waitForFinished(5000);
    });
    QVERIFY2(app.waitForFinished(kWaitMs), "the program runs on without a screen");
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 1);
    const QByteArray err = app.readAllStandardError();
    QVERIFY2(err.count('\n') == 1 && err.startsWith("tesmo: ") && err.contains("offers no screen"), err.constData());
}

void E2EWayland::fullScreenOnFocusedOutput()
{
    // Two outputs, the second one focused: the user is there, and the
    // compositor, not the program (which cannot know the pointer on
    // Wayland), knows it.
    WaylandSession::Options options{Compositor::Sway, QSize(1920, 1080), 1.0, false};
    options.outputs = 2;
    WaylandSession session(options);
    START_SESSION(session);
    auto app = session.launch(QStringLiteral(TESMO_BINARY));
    const auto stop = qScopeGuard([&] {
        app->kill();
        app->waitForFinished(5000);
    });
    const auto pattern = WaitForOnly(session, false);
    if (!pattern)
        QFAIL("the pattern is not the one full-screen window");
    QCOMPARE(session.outputOf(*pattern), QStringLiteral("HEADLESS-2"));
    const QImage expected = reference::ExpectedPicture(session.mode().width(), session.mode().height(), kWhite);
    const QDeadlineTimer deadline(kWaitMs);
    QImage shot = session.grabOutput(QStringLiteral("HEADLESS-2"));
    while (!Same(shot, expected) && !deadline.hasExpired()) {
        QThread::msleep(50);
        shot = session.grabOutput(QStringLiteral("HEADLESS-2"));
    }
    QVERIFY2(Same(shot, expected), qPrintable(reference::Compare(shot, expected)));
}

void E2EWayland::hungCompositorEndsTheProgram_data()
{
    QTest::addColumn<QString>("wait");
    QTest::addColumn<int>("passed");
    QTest::addColumn<bool>("click");
    // The program's first wait at start-up, after Qt's own connection is
    // made.
    QTest::newRow("at start-up") << QStringLiteral("tesmo::wayland::Roundtrip") << 0 << false;
    // The dialog's show after a click on the pattern: the pattern's own show
    // at start-up is let pass.
    QTest::newRow("at the dialog's show") << QStringLiteral("tesmo::wayland::WaylandWindow::afterMap") << 1 << true;
    // The pattern's hide once the dialog is up.
    QTest::newRow("at the pattern's hide") << QStringLiteral("tesmo::wayland::WaylandWindow::afterHide") << 0 << true;
}

void E2EWayland::hungCompositorEndsTheProgram()
{
    // gdb stops the compositor when the program reaches that wait, and the
    // compositor answers nothing from then on.
    QFETCH(QString, wait);
    QFETCH(int, passed);
    QFETCH(bool, click);
    WaylandSession session({Compositor::Sway, QSize(1920, 1080), 1.0, click});
    START_SESSION(session);
    QTemporaryDir scratch;
    const QString stopped = scratch.filePath(QStringLiteral("stopped"));
    const QString errors = scratch.filePath(QStringLiteral("stderr"));
    const QString script = scratch.filePath(QStringLiteral("hang.gdb"));
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("set pagination off\nset confirm off\nset breakpoint pending off\n"
                                  "break %1\nignore 1 %2\ncommands\nsilent\n"
                                  "shell kill -STOP %3 && touch %4\ndelete\ncontinue\nend\n"
                                  "run 2>%5\n")
                       .arg(wait)
                       .arg(passed)
                       .arg(session.compositorPid())
                       .arg(stopped, errors)
                       .toUtf8());
    }
    const auto resume = qScopeGuard([&] { session.freezeCompositor(false); });
    auto gdb =
        session.launch(QStringLiteral("gdb"), {QStringLiteral("-q"), QStringLiteral("-batch"), QStringLiteral("-x"),
                                               script, QStringLiteral("--args"), QStringLiteral(TESMO_BINARY)});
    const auto stop = qScopeGuard([&] {
        gdb->kill();
        gdb->waitForFinished(5000);
    });
    if (click) {
        const QImage expected = reference::ExpectedPicture(session.mode().width(), session.mode().height(), kWhite);
        QImage shot;
        // A compositor stopped already, at a show before the one meant, is
        // told apart from a program that never showed the pattern.
        QVERIFY2(session.waitForScreen(expected, kFirstWaitMs, &shot),
                 qPrintable(reference::Compare(shot, expected) +
                            (QFile::exists(stopped) ? QStringLiteral("; the compositor was stopped already")
                                                    : QStringLiteral("; the compositor was not stopped")) +
                            QStringLiteral("; gdb: ") + QString::fromLocal8Bit(gdb->readAll()) +
                            QStringLiteral("; the program's errors: ") + FileText(errors)));
        const QSize layout = session.logicalSize();
        QVERIFY2(session.click(QPoint(layout.width() / 2, layout.height() / 2)).isEmpty(), "the click failed");
    }
    const QDeadlineTimer start(kFirstWaitMs);
    while (!QFile::exists(stopped) && !start.hasExpired() && gdb->state() == QProcess::Running)
        QThread::msleep(20);
    QVERIFY2(QFile::exists(stopped), qPrintable(QString::fromLocal8Bit(gdb->readAll())));
    QElapsedTimer waited;
    waited.start();
    QVERIFY2(gdb->waitForFinished(kCompositorBoundMs + kEndingSlackMs), "the program waits on beyond its bound");
    qInfo("the program ended %lld ms after the compositor stopped", waited.elapsed());
    const QString output = QString::fromLocal8Bit(gdb->readAllStandardOutput());
    QVERIFY2(output.contains(QLatin1String("exited with code 01]")), qPrintable(output));
    QVERIFY2(QFile::exists(errors), "the program left no error output");
    const QStringList lines = FileText(errors).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() == 1, qPrintable(QStringLiteral("expected one line, got: %1").arg(lines.join(" | "))));
    qInfo("hung compositor: \"%s\"", qPrintable(lines.first()));
}

QTEST_GUILESS_MAIN(E2EWayland)
#include "tst_e2e_wayland.moc"
