// SPDX-License-Identifier: MIT
// The real program in Xvfb under openbox: a storm of real pointer and
// keyboard events, the X server going away under it, and two copies at once.

#include "dialog_geometry.h"
#include "program_driver.h"
#include "reference_picture.h"
#include "x_session.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

constexpr quint32 kDefaultSeed = 4242;
constexpr int kDefaultEvents = 300;
constexpr QSize kScreen{1024, 768};

int EnvInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// What the user can know about the keyboard focus in the dialog. A click on
// a button gives it the focus; Tab and the arrow keys move it. Whether a dialog shown again
// starts on "OK" or on the button it had is the dialog's choice, so after a
// hide with the focus on "Exit" nothing is known until "OK" is clicked.
enum class Focus { Ok, Exit, Unknown };

} // namespace

class E2EFaults : public QObject {
    Q_OBJECT

private slots:
    void stormThroughTheWindowSystem();
    void lostDisplayEndsPromptly();
    void twoCopiesAreIndependent();
};

void E2EFaults::stormThroughTheWindowSystem()
{
    const auto seed = quint32(EnvInt("TESMO_STORM_SEED", int(kDefaultSeed)));
    const int events = EnvInt("TESMO_E2E_STORM_EVENTS", kDefaultEvents);
    qInfo("storm: seed %u, %d events through xdotool (TESMO_STORM_SEED, TESMO_E2E_STORM_EVENTS)", seed, events);
    QRandomGenerator random(seed);
    const bool trace = qEnvironmentVariableIsSet("TESMO_STORM_TRACE");

    XSession session({kScreen, true});
    START_SESSION(session);
    ProgramDriver program(session, session.launch(QStringLiteral(TESMO_BINARY)));
    QString error = program.waitForStart();
    QVERIFY2(error.isEmpty(), qPrintable(error));

    bool dialogShown = false;
    Focus focus = Focus::Unknown;
    const auto randomPoint = [&random](QRect rect) {
        return QPoint(rect.x() + int(random.bounded(rect.width())), rect.y() + int(random.bounded(rect.height())));
    };
    const auto backgroundPoint = [&] {
        for (;;) {
            const QPoint point = randomPoint(QRect(QPoint(0, 0), dialog::kWindowSize));
            if (dialog::IsBackground(point))
                return point;
        }
    };
    static const QStringList harmlessKeys = {QStringLiteral("Escape"), QStringLiteral("alt+F4"), QStringLiteral("a"),
                                             QStringLiteral("F1"),     QStringLiteral("Down"),   QStringLiteral("x")};

    for (int index = 1; index <= events; ++index) {
        QString name;
        bool expectDialog = dialogShown;
        const QString window = dialogShown ? program.dialogWindow() : program.patternWindow();
        const int pick = int(random.bounded(10));
        if (!dialogShown) {
            if (pick < 5) {
                const QPoint point = randomPoint(QRect(QPoint(0, 0), kScreen));
                name = QStringLiteral("click on the pattern at %1,%2").arg(point.x()).arg(point.y());
                program.clickWindow(window, point);
                expectDialog = true;
            } else if (pick < 6) {
                name = QStringLiteral("right click on the pattern");
                program.clickWindow(window, randomPoint(QRect(QPoint(0, 0), kScreen)), 3);
            } else {
                static const QStringList keys =
                    harmlessKeys +
                    QStringList{QStringLiteral("Return"), QStringLiteral("space"), QStringLiteral("Tab")};
                name = QStringLiteral("key %1 on the pattern").arg(keys.at(int(random.bounded(keys.size()))));
                program.key(name.section(QLatin1Char(' '), 1, 1));
            }
        } else {
            const bool focusKnown = focus != Focus::Unknown;
            if (pick < 3) {
                name = QStringLiteral("click on OK");
                program.clickWindow(window, randomPoint(dialog::kOkButton.adjusted(2, 2, -2, -2)));
                focus = Focus::Ok;
                expectDialog = false;
            } else if (pick < 5) {
                const QPoint point = backgroundPoint();
                name = QStringLiteral("click on the dialog's background at %1,%2").arg(point.x()).arg(point.y());
                program.clickWindow(window, point);
                expectDialog = false;
            } else if (pick < 6 && focusKnown && focus == Focus::Ok) {
                name = random.bounded(2) ? QStringLiteral("key Return on OK") : QStringLiteral("key space on OK");
                QVERIFY2(program.waitForFocus(window), "the dialog never got the keyboard focus");
                program.key(name.section(QLatin1Char(' '), 1, 1));
                expectDialog = false;
            } else if (pick < 7) {
                name = QStringLiteral("key Tab on the dialog");
                QVERIFY2(program.waitForFocus(window), "the dialog never got the keyboard focus");
                program.key(random.bounded(2) ? QStringLiteral("Tab") : QStringLiteral("shift+Tab"));
                if (focusKnown)
                    focus = focus == Focus::Ok ? Focus::Exit : Focus::Ok;
            } else if (pick < 8) {
                name = QStringLiteral("right click on the dialog");
                program.clickWindow(window, backgroundPoint(), 3);
            } else {
                name = QStringLiteral("key %1 on the dialog")
                           .arg(harmlessKeys.at(int(random.bounded(harmlessKeys.size()))));
                QVERIFY2(program.waitForFocus(window), "the dialog never got the keyboard focus");
                program.key(name.section(QLatin1Char(' '), 1, 1));
                // Arrow keys move the focus between push buttons, as Tab does.
                if (name.contains(QLatin1String("Down")))
                    focus = Focus::Unknown;
            }
            if (!expectDialog && focus == Focus::Exit)
                focus = Focus::Unknown;
        }
        if (trace)
            qInfo("event %d: %s", index, qPrintable(name));
        error = program.waitForOnly(expectDialog);
        QVERIFY2(error.isEmpty(),
                 qPrintable(QStringLiteral("event %1 (seed %2): %3: %4").arg(index).arg(seed).arg(name, error)));
        dialogShown = expectDialog;
    }

    // Out through "Exit", the only way out.
    if (!dialogShown) {
        program.clickWindow(program.patternWindow(), QPoint(5, 5));
        error = program.waitForOnly(true);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    program.clickWindow(program.dialogWindow(), dialog::kExitButton.center());
    QVERIFY2(program.waitForExit(), "the program still runs after \"Exit\"");
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    qInfo("storm: %d events through the window system survived, ended by \"Exit\" with status 0", events);
}

void E2EFaults::lostDisplayEndsPromptly()
{
    XSession session({kScreen, true});
    START_SESSION(session);
    ProgramDriver program(session, session.launch(QStringLiteral(TESMO_BINARY)));
    const QString error = program.waitForStart();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Once with the dialog up, the state the program is in most of its life
    // besides the pattern.
    program.clickWindow(program.patternWindow(), QPoint(10, 10));
    QVERIFY2(program.waitForOnly(true).isEmpty(), "the dialog did not come up");

    session.killServer();
    // Generous for a loaded machine; a hang would wait for ever.
    QVERIFY2(program.waitForExit(20000), "the program hangs after losing its display");
    // A signal (abort, segmentation fault) would be a crash exit, maybe with a core.
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QVERIFY(program.process().exitCode() != 0);
    const QStringList lines =
        QString::fromLocal8Bit(program.process().readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() == 1, qPrintable(QStringLiteral("expected one line, got: %1").arg(lines.join(" | "))));
    qInfo("lost display: status %d, \"%s\"", program.process().exitCode(), qPrintable(lines.first()));
}

void E2EFaults::twoCopiesAreIndependent()
{
    XSession session({kScreen, true});
    START_SESSION(session);
    // Started together, before either has a window.
    ProgramDriver copyA(session, session.launch(QStringLiteral(TESMO_BINARY)));
    ProgramDriver copyB(session, session.launch(QStringLiteral(TESMO_BINARY)));
    QString error = copyA.waitForStart();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = copyB.waitForStart();
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // A click lands on whichever pattern is on top; only that copy switches.
    ProgramDriver* top = nullptr;
    ProgramDriver* below = nullptr;
    copyA.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("20"), QStringLiteral("20"),
                   QStringLiteral("click"), QStringLiteral("1")});
    const QDeadlineTimer deadline(15000);
    // The copy that reacted is the one with a window other than its pattern
    // on screen: a list that is merely different (empty, while a window is
    // between its unmap and map) says nothing about the click.
    const auto showsMoreThanPattern = [](const ProgramDriver& copy) {
        const QStringList windows = copy.visibleWindows();
        return std::any_of(windows.begin(), windows.end(),
                           [&](const QString& window) { return window != copy.patternWindow(); });
    };
    while (!top && !deadline.hasExpired()) {
        if (showsMoreThanPattern(copyA))
            std::tie(top, below) = std::pair(&copyA, &copyB);
        else if (showsMoreThanPattern(copyB))
            std::tie(top, below) = std::pair(&copyB, &copyA);
        else
            QThread::msleep(20);
    }
    QVERIFY2(top, "neither copy reacted to the click");
    error = top->waitForOnly(true);
    QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("the copy on top did not bring up its dialog: ") + error));
    error = below->waitForOnly(false);
    QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("the other copy changed with it: ") + error));
    // Now the other one's pattern is on top.
    below->clickWindow(below->patternWindow(), QPoint(30, 30));
    QVERIFY2(below->waitForOnly(true).isEmpty(), "the second copy did not bring up its dialog");
    QVERIFY2(top->waitForOnly(true).isEmpty(), "the first copy changed with the second");
    // Both dialogs are centred on the same place; the later one is on top
    // and leaves first, and the other copy carries on with its own pattern.
    ProgramDriver& first = *below;
    ProgramDriver& second = *top;
    QVERIFY(first.dialogWindow() != second.dialogWindow());

    first.clickWindow(first.dialogWindow(), dialog::kExitButton.center());
    QVERIFY(first.waitForExit());
    QCOMPARE(first.process().exitCode(), 0);
    second.clickWindow(second.dialogWindow(), dialog::kOkButton.center());
    QVERIFY2(second.waitForOnly(false).isEmpty(), "the second copy lost its pattern");
    const QImage expected = reference::ExpectedPicture(kScreen.width(), kScreen.height(), qRgb(255, 255, 255));
    QImage shot;
    QVERIFY2(session.waitForScreen(expected, 15000, &shot), qPrintable(reference::Compare(shot, expected)));

    second.clickWindow(second.patternWindow(), QPoint(40, 40));
    QVERIFY(second.waitForOnly(true).isEmpty());
    second.clickWindow(second.dialogWindow(), dialog::kExitButton.center());
    QVERIFY(second.waitForExit());
    QCOMPARE(second.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(E2EFaults)
#include "tst_e2e_faults.moc"
