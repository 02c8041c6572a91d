// SPDX-License-Identifier: MIT
// Screens that change under the real program on a real X server: Xorg on
// the dummy video driver (Xvfb has a single fixed mode and one output), with
// openbox. A new resolution, a second monitor switched on, the pattern's own
// monitor switched off. The program keeps running, its window shows the
// picture it drew at start (cropped, or with background beyond it: a change
// of size does not redraw), and the dialog still comes and goes by the rules.
// And two monitors at once: the pattern fills exactly the one under the
// pointer, the dialog is centred on it, and the other is left alone.

#include "dialog_geometry.h"
#include "program_driver.h"
#include "reference_picture.h"
#include "x_session.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

namespace {

// Upper bound in milliseconds for each polling loop below. The loops leave as soon as the
// condition holds, so only a failing check costs the full 20 seconds.
constexpr int kTimeoutMs = 20000;
// Opaque white, alpha included, because the pixel comparisons match all four bytes. It is both the
// background handed to the reference picture and the colour expected beyond that picture.
constexpr QRgb kWhite = 0xffffffff;

// True only when xrandr ran and ended with status 0. The status starts at -1, so a run that never
// fills it in counts as a failure.
bool Xrandr(const XSession& session, const QStringList& arguments)
{
    int status = -1;
    session.run(QStringLiteral("xrandr"), arguments, &status);
    return status == 0;
}

// A window's place on the root window.
QRect Geometry(const XSession& session, const QString& window)
{
    const QString out = QString::fromLatin1(session.run(
        QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}));
    // Picks one number out of the "KEY=value" lines. The anchors with the multiline option make
    // "X" match a whole line such as "X=1024", and the minus sign is allowed because a window can
    // start left of or above the root's origin. A missing key yields 0, so a failed query gives an
    // empty rectangle, which WindowProblem reports as off screen.
    const auto value = [&out](const char* key) {
        const QRegularExpression re(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(key)),
                                    QRegularExpression::MultilineOption);
        return re.match(out).captured(1).toInt();
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

// Empty when the window at its place on the screen shows the picture drawn
// at start from its top-left corner, and the background beyond it.
QString WindowProblem(const QImage& screen, QRect window, const QImage& drawn)
{
    if (screen.isNull())
        return QStringLiteral("no screenshot");
    // Only the part on the screen is judged, which also keeps every pixel read below inside the
    // screenshot. A 1024x768 window at 0,0 on a screen cut to 800x600 is compared over 800x600
    // pixels only.
    const QRect visible = window & screen.rect();
    if (visible.isEmpty())
        return QStringLiteral("the window at %1,%2 %3x%4 is off screen")
            .arg(window.x())
            .arg(window.y())
            .arg(window.width())
            .arg(window.height());
    for (int y = visible.top(); y <= visible.bottom(); ++y) {
        for (int x = visible.left(); x <= visible.right(); ++x) {
            // Screen to window coordinates: with the window at 1024,0, the screen pixel 1030,4 is
            // the window's 6,4.
            const QPoint local(x - window.x(), y - window.y());
            // The picture is neither scaled nor shifted. If a window that drew 800x600 has become
            // 1024x768, its pixel 799,599 must still come from the picture, while 900,100 must be
            // white.
            const QRgb want = drawn.rect().contains(local) ? drawn.pixel(local) : kWhite;
            if (screen.pixel(x, y) != want)
                return QStringLiteral("window %1,%2 %3x%4: pixel %5,%6 is %7, not %8")
                    .arg(window.x())
                    .arg(window.y())
                    .arg(window.width())
                    .arg(window.height())
                    .arg(local.x())
                    .arg(local.y())
                    .arg(screen.pixel(x, y), 8, 16)
                    .arg(want, 8, 16);
        }
    }
    return {};
}

// What happens to the outputs while the program runs. OwnMonitorOff is the one case that needs
// DUMMY1 switched on before the launch.
enum class Change { Resolution, MonitorOn, OwnMonitorOff };

} // namespace

// Two data-driven tests, each row with a server session of its own, so modes and monitors set up
// in one row do not reach the next. Qt Test pairs each slot with its "_data" slot by name; the
// helper is not a slot, so it is not run as a test.
class E2ERandr : public QObject {
    Q_OBJECT

private slots:
    void screenChangesUnderTheProgram_data();
    void screenChangesUnderTheProgram();
    void twoMonitors_data();
    void twoMonitors();

private:
    static QString waitForWindowPicture(const XSession& session, const QString& window, const QImage& drawn);
};

// Polls until the window looks right, then returns an empty string, or the last mismatch once time
// is up. Screenshot and geometry are fetched anew on each pass, but not at the same instant, so a
// window caught in the middle of a move gives a mismatch that the next pass can clear.
QString E2ERandr::waitForWindowPicture(const XSession& session, const QString& window, const QImage& drawn)
{
    const QDeadlineTimer deadline(kTimeoutMs);
    QString problem;
    do {
        problem = WindowProblem(session.grabScreen(), Geometry(session, window), drawn);
        if (problem.isEmpty())
            return {};
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return problem;
}

void E2ERandr::screenChangesUnderTheProgram_data()
{
    // The test fetches the columns by name and type, so both must agree with its QFETCH lines.
    // Only the Resolution rows fill in the new mode, as no other case reads it.
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("startMode");
    QTest::addColumn<QString>("newMode");
    QTest::newRow("resolution 1024x768 -> 800x600") << Change::Resolution << "1024x768"
                                                    << "800x600";
    QTest::newRow("resolution 800x600 -> 1024x768") << Change::Resolution << "800x600"
                                                    << "1024x768";
    QTest::newRow("second monitor switched on") << Change::MonitorOn << "1024x768" << QString();
    QTest::newRow("the pattern's monitor switched off") << Change::OwnMonitorOff << "1024x768" << QString();
}

void E2ERandr::screenChangesUnderTheProgram()
{
    QFETCH(Change, change);
    QFETCH(QString, startMode);
    QFETCH(QString, newMode);
    // No screen size is given here; the size comes from the xrandr calls that follow.
    XSession session({}, QStringLiteral(TESMO_TEST_DATA "/xorg_dummy.conf"));
    START_SESSION(session);
    QVERIFY(
        Xrandr(session, {QStringLiteral("--output"), QStringLiteral("DUMMY0"), QStringLiteral("--mode"), startMode}));
    // This only makes the mode known to DUMMY1 and does not switch it on. xrandr refuses a mode
    // that an output does not list, so this has to precede the calls that enable DUMMY1.
    QVERIFY(Xrandr(session, {QStringLiteral("--addmode"), QStringLiteral("DUMMY1"), QStringLiteral("800x600")}));
    QPoint pointer(100, 100);
    // Any start mode other than "800x600" is taken as 1024x768, so a row with a third size needs a
    // change here too.
    QSize patternScreen = startMode == QLatin1String("800x600") ? QSize(800, 600) : QSize(1024, 768);
    if (change == Change::OwnMonitorOff) {
        // The pattern opens where the pointer is: on the monitor to go.
        QVERIFY(Xrandr(session, {QStringLiteral("--output"), QStringLiteral("DUMMY1"), QStringLiteral("--mode"),
                                 QStringLiteral("800x600"), QStringLiteral("--right-of"), QStringLiteral("DUMMY0")}));
        // DUMMY0 is 1024 wide in this row, so x 1100 lies 76 pixels inside DUMMY1.
        pointer = QPoint(1100, 100);
        patternScreen = QSize(800, 600);
    }
    // The pointer must be in place before the launch, since its position selects the monitor the
    // pattern opens on.
    session.run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});

    ProgramDriver program(session.environment(), session.launch(QStringLiteral(TESMO_BINARY)));
    QString problem = program.waitForStart();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Computed once from the starting size and reused in every later check. Rebuilding it for the
    // new size would turn the test into one for a redraw.
    const QImage drawn = reference::ExpectedPicture(patternScreen.width(), patternScreen.height(), kWhite);
    problem = waitForWindowPicture(session, program.patternWindow(), drawn);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("at start: ") + problem));

    switch (change) {
    case Change::Resolution:
        QVERIFY(
            Xrandr(session, {QStringLiteral("--output"), QStringLiteral("DUMMY0"), QStringLiteral("--mode"), newMode}));
        break;
    case Change::MonitorOn:
        QVERIFY(Xrandr(session, {QStringLiteral("--output"), QStringLiteral("DUMMY1"), QStringLiteral("--mode"),
                                 QStringLiteral("800x600"), QStringLiteral("--right-of"), QStringLiteral("DUMMY0")}));
        break;
    case Change::OwnMonitorOff:
        QVERIFY(Xrandr(session, {QStringLiteral("--output"), QStringLiteral("DUMMY1"), QStringLiteral("--off")}));
        break;
    }
    // Give the window manager time to refit the window before looking.
    QThread::msleep(500);
    // The pause matters because the picture check can also pass on the window as it was before the
    // refit. Asking whether the program runs comes first, so that an early end is reported as such
    // and not as a missing window.
    QVERIFY2(program.running(), "the program ended when the screen changed");
    problem = program.waitForOnly(false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = waitForWindowPicture(session, program.patternWindow(), drawn);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("after the change: ") + problem));
    // Logged but not compared: the picture check accepts whatever size and place the window ended
    // up with, as long as some of it is on the screen.
    const QRect after = Geometry(session, program.patternWindow());
    qInfo("pattern window after the change: %d,%d %dx%d, picture drawn at start %dx%d", after.x(), after.y(),
          after.width(), after.height(), drawn.width(), drawn.height());

    // The rules still hold: the dialog replaces the pattern, "OK" brings
    // back the very same picture, "Exit" ends the program with status 0.
    program.clickWindow(program.patternWindow(), QPoint(5, 5));
    problem = program.waitForOnly(true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    program.clickWindow(program.dialogWindow(), dialog::kOkButton.center());
    problem = program.waitForOnly(false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = waitForWindowPicture(session, program.patternWindow(), drawn);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("after OK: ") + problem));
    program.clickWindow(program.patternWindow(), QPoint(5, 5));
    QVERIFY(program.waitForOnly(true).isEmpty());
    program.clickWindow(program.dialogWindow(), dialog::kExitButton.center());
    QVERIFY(program.waitForExit());
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
}

void E2ERandr::twoMonitors_data()
{
    QTest::addColumn<bool>("splitMode");
    QTest::addColumn<QRect>("first");
    QTest::addColumn<QRect>("second");
    QTest::addColumn<bool>("pointerOnSecond");
    // These rectangles must match the layouts that twoMonitors() builds with xrandr, where the
    // same numbers appear again as text. The second one starts at x 1024, directly after the
    // first.
    const QRect left(0, 0, 1024, 768);
    const QRect right(1024, 0, 800, 600);
    const QRect rightHalf(1024, 0, 1024, 768);
    QTest::newRow("two outputs, pointer on the first") << false << left << right << false;
    QTest::newRow("two outputs, pointer on the second") << false << left << right << true;
    QTest::newRow("one mode split in two monitors, pointer on the second") << true << left << rightHalf << true;
}

void E2ERandr::twoMonitors()
{
    QFETCH(bool, splitMode);
    QFETCH(QRect, first);
    QFETCH(QRect, second);
    QFETCH(bool, pointerOnSecond);
    XSession session({}, QStringLiteral(TESMO_TEST_DATA "/xorg_dummy.conf"));
    START_SESSION(session);
    if (splitMode) {
        // One output showing one wide mode, told to be two monitors side by side.
        QVERIFY(Xrandr(session,
                       {QStringLiteral("--newmode"), QStringLiteral("2048x768"), QStringLiteral("130"),
                        QStringLiteral("2048"), QStringLiteral("2096"), QStringLiteral("2368"), QStringLiteral("2688"),
                        QStringLiteral("768"), QStringLiteral("771"), QStringLiteral("777"), QStringLiteral("806")}));
        // The order is fixed: a mode has to be defined, then added to the output, then selected.
        // The timings above come to about 60 Hz, 130 MHz / (2688 * 806).
        QVERIFY(Xrandr(session, {QStringLiteral("--addmode"), QStringLiteral("DUMMY0"), QStringLiteral("2048x768")}));
        QVERIFY(Xrandr(session, {QStringLiteral("--output"), QStringLiteral("DUMMY0"), QStringLiteral("--mode"),
                                 QStringLiteral("2048x768")}));
        // The form is width in pixels/millimetres x height in pixels/millimetres, then the offset.
        // LEFT takes the real output, and RIGHT has none of its own, hence "none".
        QVERIFY(Xrandr(session, {QStringLiteral("--setmonitor"), QStringLiteral("LEFT"),
                                 QStringLiteral("1024/270x768/200+0+0"), QStringLiteral("DUMMY0")}));
        QVERIFY(Xrandr(session, {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                                 QStringLiteral("1024/270x768/200+1024+0"), QStringLiteral("none")}));
    } else {
        // DUMMY0 gets its mode first because "--right-of" places DUMMY1 at DUMMY0's right edge,
        // which must be x 1024 to match the expected rectangle.
        QVERIFY(Xrandr(session, {QStringLiteral("--output"), QStringLiteral("DUMMY0"), QStringLiteral("--mode"),
                                 QStringLiteral("1024x768")}));
        QVERIFY(Xrandr(session, {QStringLiteral("--addmode"), QStringLiteral("DUMMY1"), QStringLiteral("800x600")}));
        QVERIFY(Xrandr(session, {QStringLiteral("--output"), QStringLiteral("DUMMY1"), QStringLiteral("--mode"),
                                 QStringLiteral("800x600"), QStringLiteral("--right-of"), QStringLiteral("DUMMY0")}));
    }
    const QRect monitor = pointerOnSecond ? second : first;
    const QRect other = pointerOnSecond ? first : second;
    // For the 800x600 monitor at 1024,0 this is the point 1423,299, well away from the border
    // between the monitors.
    session.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(monitor.center().x()),
                                            QString::number(monitor.center().y())});
    // What the other monitor shows before the program starts, and must
    // still show while it runs.
    QImage before;
    const QDeadlineTimer settled(kTimeoutMs);
    // Waits until the screenshot spans both monitors: 1823 + 1 = 1824 pixels for the two outputs,
    // 2048 for the split mode. A null image has width 0 and so is tried again.
    do {
        before = session.grabScreen();
    } while (before.width() < second.right() + 1 && !settled.hasExpired());
    QVERIFY2(before.rect().contains(first) && before.rect().contains(second),
             qPrintable(QStringLiteral("screen %1x%2").arg(before.width()).arg(before.height())));
    // Has to be taken before the launch, or anything the program painted there would become part
    // of the expectation.
    const QImage otherBefore = before.copy(other);

    ProgramDriver program(session.environment(), session.launch(QStringLiteral(TESMO_BINARY)));
    QString problem = program.waitForStart();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QImage drawn = reference::ExpectedPicture(monitor.width(), monitor.height(), kWhite);
    // Stricter than waitForWindowPicture: nothing may be cropped, the other monitor must equal its
    // earlier copy, and the window must match the monitor exactly. Each check runs only if the
    // previous one passed, so the message names the first difference. The geometry test catches a
    // window that reaches past the monitor where the two compared areas would not show it.
    const auto patternOnItsMonitor = [&](const char* when) {
        const QDeadlineTimer deadline(kTimeoutMs);
        QString wrong;
        do {
            const QImage screen = session.grabScreen();
            wrong = reference::Compare(screen.copy(monitor), drawn);
            if (wrong.isEmpty())
                wrong = reference::Compare(screen.copy(other), otherBefore);
            if (wrong.isEmpty() && Geometry(session, program.patternWindow()) != monitor)
                wrong = QStringLiteral("the window is not the monitor's size and place");
            if (wrong.isEmpty())
                return QString();
            QThread::msleep(100);
        } while (!deadline.hasExpired());
        return QStringLiteral("%1: %2").arg(QLatin1String(when), wrong);
    };
    problem = patternOnItsMonitor("at start");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // The dialog, centred on the pattern's monitor.
    program.clickWindow(program.patternWindow(), QPoint(5, 5));
    problem = program.waitForOnly(true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QRect dialog = Geometry(session, program.dialogWindow());
    // The local variable shares its name with the namespace; this still compiles because a name
    // before "::" is looked up among namespaces and types only.
    QCOMPARE(dialog.size(), dialog::kWindowSize);
    // Twice the offset plus the dialog's size minus the monitor's size is the left margin minus
    // the right one, without halves. A difference of 1 is allowed for an odd remainder: a 301 wide
    // dialog on the 800 wide monitor passes at offset 249 (-1) or 250 (1), but not at 251 (3).
    QVERIFY2(std::abs(2 * (dialog.x() - monitor.x()) + dialog.width() - monitor.width()) <= 1 &&
                 std::abs(2 * (dialog.y() - monitor.y()) + dialog.height() - monitor.height()) <= 1,
             qPrintable(QStringLiteral("dialog at %1,%2").arg(dialog.x()).arg(dialog.y())));

    // "OK": the same pattern on the same monitor, the other one untouched.
    program.clickWindow(program.dialogWindow(), dialog::kOkButton.center());
    problem = program.waitForOnly(false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = patternOnItsMonitor("after OK");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    program.clickWindow(program.patternWindow(), QPoint(5, 5));
    QVERIFY(program.waitForOnly(true).isEmpty());
    // The second showing must match the first exactly, without the one pixel of tolerance.
    QCOMPARE(Geometry(session, program.dialogWindow()), dialog);
    program.clickWindow(program.dialogWindow(), dialog::kExitButton.center());
    QVERIFY(program.waitForExit());
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
}

// The test process needs no display of its own, as the windows belong to the launched program and
// the screenshots are plain QImage data. The moc output is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(E2ERandr)
#include "tst_e2e_randr.moc"
