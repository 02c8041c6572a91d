// SPDX-License-Identifier: MIT
// Screens that change under the real program on a real X server: Xorg on
// the dummy video driver (Xvfb has a single fixed mode and one output), with
// openbox. A new resolution, a second monitor switched on, the pattern's own
// monitor switched off. The program keeps running, its window shows the
// picture it drew at start (cropped, or with background beyond it: a change
// of size does not redraw), and the dialog still comes and goes by the rules.

#include "program_driver.h"
#include "reference_picture.h"
#include "x_session.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

namespace {

constexpr int kTimeoutMs = 20000;
constexpr QRgb kWhite = 0xffffffff;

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
    const QRect visible = window & screen.rect();
    if (visible.isEmpty())
        return QStringLiteral("the window at %1,%2 %3x%4 is off screen")
            .arg(window.x())
            .arg(window.y())
            .arg(window.width())
            .arg(window.height());
    for (int y = visible.top(); y <= visible.bottom(); ++y) {
        for (int x = visible.left(); x <= visible.right(); ++x) {
            const QPoint local(x - window.x(), y - window.y());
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

enum class Change { Resolution, MonitorOn, OwnMonitorOff };

} // namespace

class E2ERandr : public QObject {
    Q_OBJECT

private slots:
    void screenChangesUnderTheProgram_data();
    void screenChangesUnderTheProgram();

private:
    static QString waitForWindowPicture(const XSession& session, const QString& window, const QImage& drawn);
};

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
    XSession session({}, QStringLiteral(TESMO_TEST_DATA "/xorg_dummy.conf"));
    START_X_SESSION(session);
    QVERIFY(
        Xrandr(session, {QStringLiteral("--output"), QStringLiteral("DUMMY0"), QStringLiteral("--mode"), startMode}));
    QVERIFY(Xrandr(session, {QStringLiteral("--addmode"), QStringLiteral("DUMMY1"), QStringLiteral("800x600")}));
    QPoint pointer(100, 100);
    QSize patternScreen = startMode == QLatin1String("800x600") ? QSize(800, 600) : QSize(1024, 768);
    if (change == Change::OwnMonitorOff) {
        // The pattern opens where the pointer is: on the monitor to go.
        QVERIFY(Xrandr(session, {QStringLiteral("--output"), QStringLiteral("DUMMY1"), QStringLiteral("--mode"),
                                 QStringLiteral("800x600"), QStringLiteral("--right-of"), QStringLiteral("DUMMY0")}));
        pointer = QPoint(1100, 100);
        patternScreen = QSize(800, 600);
    }
    session.run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});

    ProgramDriver program(session.environment(), session.launch(QStringLiteral(TESMO_BINARY)));
    QString problem = program.waitForStart();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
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
    QVERIFY2(program.running(), "the program ended when the screen changed");
    problem = program.waitForOnly(false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = waitForWindowPicture(session, program.patternWindow(), drawn);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("after the change: ") + problem));
    const QRect after = Geometry(session, program.patternWindow());
    qInfo("pattern window after the change: %d,%d %dx%d, picture drawn at start %dx%d", after.x(), after.y(),
          after.width(), after.height(), drawn.width(), drawn.height());

    // The rules still hold: the dialog replaces the pattern, "OK" brings
    // back the very same picture, "Exit" ends the program with status 0.
    program.clickWindow(program.patternWindow(), QPoint(5, 5));
    problem = program.waitForOnly(true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    program.clickWindow(program.dialogWindow(), ProgramDriver::kOkButton.center());
    problem = program.waitForOnly(false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = waitForWindowPicture(session, program.patternWindow(), drawn);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("after OK: ") + problem));
    program.clickWindow(program.patternWindow(), QPoint(5, 5));
    QVERIFY(program.waitForOnly(true).isEmpty());
    program.clickWindow(program.dialogWindow(), ProgramDriver::kExitButton.center());
    QVERIFY(program.waitForExit());
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(E2ERandr)
#include "tst_e2e_randr.moc"
