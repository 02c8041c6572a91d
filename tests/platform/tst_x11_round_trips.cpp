// SPDX-License-Identifier: MIT
// How often the program's own X11 code waits for the server: once its atoms
// and the window manager's support are known (the first show), every later
// show of either window, with its whole activation watch, costs at most two
// round trips, under a window manager or none. Qt's own requests are not
// counted. And once a show is a second old, nothing wakes the program's
// thread: no look, no poll, no request. The program runs in a child copy of
// this test on the session's display and reports what it counted.

#include "about/form4.h"
#include "app/application.h"
#include "app/shell.h"
#include "idle_probe.h"
#include "pattern/form2.h"
#include "platform/x11/x11_connection.h"
#include "x_session.h"

#include <QRegularExpression>
#include <QtTest>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kProbeArgument[] = "--probe";
constexpr int kRounds = 3;
// Longer than the activation watch lasts after a show; the wakeups are
// counted from a second after the shown window drew itself on.
constexpr int kSettleMs = 3000;
constexpr int kIdleFromMs = 1000;
constexpr long kMostRoundTripsPerShow = 2;

long Counted()
{
    return tesmo::x11::Connection::RoundTrips();
}

// The program itself, switched back and forth as its click handlers would.
int Probe(int argc, char** argv)
{
    tesmo::Application app(argc, argv);
    tesmo::Shell shell;
    const auto show = [](const char* what, const auto& step) {
        const long before = Counted();
        step();
        IdleAfterPaint(kIdleFromMs);
        const Wakeups wakeups = WakeupsDuring(kSettleMs - kIdleFromMs);
        std::printf("%s %ld %ld %ld%s\n", what, Counted() - before, wakeups.timers, wakeups.events,
                    qPrintable(wakeups.timerNames));
        std::fflush(stdout);
    };
    IdleFor(kSettleMs);
    for (int round = 0; round < kRounds; ++round) {
        show("dialog", [&] { emit shell.pattern().clicked(); });
        show("pattern", [&] { emit shell.about()->okClicked(); });
    }
    return 0;
}

XSession::Desktop Desktop(const QStringList& windowManager, bool sessionBus)
{
    XSession::Desktop desktop;
    desktop.windowManager = windowManager;
    desktop.sessionBus = sessionBus;
    desktop.ownHome = true;
    return desktop;
}

} // namespace

class X11RoundTrips : public QObject {
    Q_OBJECT

private slots:
    void everyLaterShow_data();
    void everyLaterShow();
};

void X11RoundTrips::everyLaterShow_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("sessionBus");
    QTest::newRow("no-wm") << false << QStringList() << false;
    QTest::newRow("openbox") << true << QStringList{QStringLiteral("openbox")} << false;
    QTest::newRow("xfwm4") << true << QStringList{QStringLiteral("xfwm4")} << true;
}

void X11RoundTrips::everyLaterShow()
{
    QFETCH(bool, windowManager);
    QFETCH(QStringList, command);
    QFETCH(bool, sessionBus);
    XSession::Options options;
    options.windowManager = windowManager;
    if (windowManager)
        options.desktop = Desktop(command, sessionBus);
    XSession session(options);
    START_SESSION(session);

    const auto probe = session.launch(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kProbeArgument)});
    QVERIFY2(probe->waitForFinished(60000), "the program did not finish its rounds");
    QCOMPARE(probe->exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe->exitCode(), 0);
    const QString report = QString::fromLocal8Bit(probe->readAllStandardOutput());
    const QRegularExpression line(QStringLiteral("^(dialog|pattern) (\\d+) (\\d+) (\\d+)"),
                                  QRegularExpression::MultilineOption);
    int shows = 0;
    for (auto match = line.globalMatch(report); match.hasNext();) {
        const auto found = match.next();
        ++shows;
        QVERIFY2(found.captured(3) == QLatin1String("0"),
                 qPrintable(QStringLiteral("show %1 of the %2: %3 timers fired from %4 ms after its paint on\n%5")
                                .arg(shows)
                                .arg(found.captured(1), found.captured(3))
                                .arg(kIdleFromMs)
                                .arg(report)));
        // The dialog's first show looks up what the window manager says of
        // its window once; from the second round on nothing is looked up.
        if (shows <= 2)
            continue;
        QVERIFY2(found.captured(2).toLong() <= kMostRoundTripsPerShow,
                 qPrintable(QStringLiteral("show %1 of the %2: %3 round trips\n%4")
                                .arg(shows)
                                .arg(found.captured(1), found.captured(2), report)));
    }
    QCOMPARE(shows, 2 * kRounds);
    qInfo("round trips, timers and X events per show: %s", qPrintable(report.simplified()));
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kProbeArgument) == 0)
        return Probe(1, argv);
    QGuiApplication app(argc, argv);
    X11RoundTrips test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_round_trips.moc"
