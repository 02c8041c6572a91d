// SPDX-License-Identifier: MIT
// Once a switch to either window has been over for a second, nothing of the
// program's own wakes it on Wayland: no look, no poll, no wait for a frame. The
// program runs in a child copy of this test under each compositor, switched
// back and forth as its click handlers would, and reports the timers that
// fired in its thread.

#include "about/form4.h"
#include "app/application.h"
#include "app/shell.h"
#include "app/startup_defaults.h"
#include "idle_probe.h"
#include "pattern/form2.h"
#include "platform/window_system.h"
#include "wayland_session.h"

#include <QRegularExpression>
#include <QtTest>

#include <cstdio>
#include <cstring>

namespace {

using Compositor = WaylandSession::Compositor;

constexpr char kProbeArgument[] = "--probe";
constexpr int kRounds = 3;
// Longer than the activation watch lasts after a show; the timers are
// counted from a second after the window left went.
constexpr int kSettleMs = 3000;
constexpr int kIdleFromMs = 1000;
constexpr int kProbeMs = 120000;

int Probe(int argc, char** argv)
{
    tesmo::ChooseWindowSystem();
    tesmo::ApplyStartupDefaults();
    tesmo::Application app(argc, argv);
    {
        tesmo::Shell shell;
        // Counted from a second after the switch is over: the window left
        // goes once the compositor has drawn the one shown, which a busy
        // compositor does a while after the show.
        const auto show = [](const char* what, const QWidget& left, const auto& step) {
            step();
            IdleAfterHide(*left.windowHandle(), kIdleFromMs);
            const Wakeups wakeups = WakeupsDuring(kSettleMs - kIdleFromMs);
            std::printf("%s %ld%s\n", what, wakeups.timers, qPrintable(wakeups.timerNames));
            std::fflush(stdout);
        };
        IdleFor(kSettleMs);
        for (int round = 0; round < kRounds; ++round) {
            show("dialog", shell.pattern(), [&] { emit shell.pattern().clicked(); });
            show("pattern", *shell.about(), [&] { emit shell.about()->okClicked(); });
        }
    }
    // As the program ends: past Qt's Wayland teardown.
    tesmo::EndWhereTeardownMayHang(0);
    return 0;
}

} // namespace

class WaylandIdle : public QObject {
    Q_OBJECT

private slots:
    void afterEveryShow_data();
    void afterEveryShow();
};

void WaylandIdle::afterEveryShow_data()
{
    QTest::addColumn<int>("compositor");
    QTest::addColumn<double>("scale");
    QTest::newRow("sway") << int(Compositor::Sway) << 1.5;
    QTest::newRow("weston") << int(Compositor::Weston) << 1.0;
    QTest::newRow("kwin") << int(Compositor::KWin) << 1.25;
    QTest::newRow("mutter") << int(Compositor::Mutter) << 1.0;
    QTest::newRow("gnome-shell") << int(Compositor::GnomeShell) << 2.0;
}

void WaylandIdle::afterEveryShow()
{
    QFETCH(int, compositor);
    QFETCH(double, scale);
    WaylandSession session({Compositor(compositor), QSize(1920, 1080), scale, false});
    START_SESSION(session);

    // libwayland-client has no frame pointers: a leak report would name no
    // caller to tell Qt's objects from the program's own.
    QProcessEnvironment fullStacks;
    fullStacks.insert(QStringLiteral("ASAN_OPTIONS"),
                      qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":fast_unwind_on_malloc=0"));
    const auto probe =
        session.launch(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kProbeArgument)}, fullStacks);
    QVERIFY2(probe->waitForFinished(kProbeMs), "the program did not finish its rounds");
    const QString report = QString::fromLocal8Bit(probe->readAllStandardOutput());
    QVERIFY2(probe->exitStatus() == QProcess::NormalExit && probe->exitCode() == 0,
             qPrintable(report + QString::fromLocal8Bit(probe->readAllStandardError())));
    const QRegularExpression line(QStringLiteral("^(dialog|pattern) (\\d+)"), QRegularExpression::MultilineOption);
    int shows = 0;
    for (auto match = line.globalMatch(report); match.hasNext();) {
        const auto found = match.next();
        ++shows;
        QVERIFY2(found.captured(2) == QLatin1String("0"),
                 qPrintable(QStringLiteral("%1: show %2 of the %3: %4 timers fired from %5 ms after its paint on\n%6")
                                .arg(session.describe())
                                .arg(shows)
                                .arg(found.captured(1), found.captured(2))
                                .arg(kIdleFromMs)
                                .arg(report)));
    }
    QCOMPARE(shows, 2 * kRounds);
    qInfo("%s: timers per show: %s", qPrintable(session.describe()), qPrintable(report.simplified()));
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kProbeArgument) == 0)
        return Probe(1, argv);
    QGuiApplication app(argc, argv);
    WaylandIdle test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wayland_idle.moc"
