// SPDX-License-Identifier: MIT
// Many round trips "click the pattern, the dialog, OK, the pattern" of the
// real program on a headless compositor that takes injected input (sway at
// output scale 1.5 in the suite; kwin, mutter and GNOME Shell for the
// benchmark), and "Exit" at the end of every run of the program: counts the
// runs that ended by a signal (an abort in the Wayland client), the steps
// that got no answer while the program still ran (a hang, or a lost click),
// and the Exits that did not end the program within five seconds. After an
// abort or a hang the program is started again, so one storm measures a
// rate.
//
// Environment:
//   TESMO_STORM_TRIPS     round trips in all (default 40)
//   TESMO_STORM_PER_RUN   round trips before "Exit" and a new start (default 40)
//   TESMO_STORM_GDB=1     runs the program under gdb, which prints every
//                         thread's stack when it is stopped by a signal
//   TESMO_STORM_PROGRAM   another build of the program to run instead

#include "dialog_geometry.h"
#include "dialog_pixels.h"
#include "reference_picture.h"
#include "wayland_session.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <optional>

namespace {

using Compositor = WaylandSession::Compositor;

constexpr int kStartMs = 60000;
// A step that got no answer within this is a hang or a lost click.
constexpr int kStepMs = 10000;
// Sway shows a window in its tree before the client takes clicks on it:
// on Debian 13 (sway 1.10, Qt 6.8) under load about one click in fifteen
// on a pattern just listed there went nowhere, and none after this wait.
constexpr int kSettleMs = 300;
constexpr int kExitMs = 5000;
constexpr int kLooksApart = 40;
// Long enough for two looks at the output, however told.
constexpr int kStillLookMs = 1000;
constexpr int kRunsBetweenReports = 5;

int Setting(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

struct Tally {
    int trips = 0;
    int aborts = 0;
    int hangs = 0;
    int lostClicks = 0;
    // Of those, the clicks on the pattern.
    int lostOnPattern = 0;
    int exits = 0;
    int slowExits = 0;
    int failedExits = 0;
};

// What went wrong, said at once, so that a storm stopped half-way has said it.
void Note(const QString& text)
{
    qWarning("%s", qPrintable(text));
}

// The compositors of the storm. sway lists its windows; under the others
// the program's windows are told by the output's pixels.
struct StormRow {
    const char* tag;
    Compositor compositor;
    double scale;
};

constexpr QSize kMode(1920, 1080);
constexpr StormRow kRows[] = {
    {"sway 1920x1080 at 1.5", Compositor::Sway, 1.5},
    {"kwin 1920x1080 at 1.5", Compositor::KWin, 1.5},
    {"mutter 1920x1080 at 1.5", Compositor::Mutter, 1.5},
    {"gnome-shell 1920x1080 at 2", Compositor::GnomeShell, 2.0},
};

class Storm {
public:
    Storm(const WaylandSession& session, const StormRow& row)
        : session_(session), row_(row),
          expected_(reference::ExpectedPicture(session.mode().width(), session.mode().height(), qRgb(255, 255, 255)))
    {
    }

    // One run of the program: up to `trips` round trips, then "Exit"; a run
    // that aborts or hangs on the way ends there, the program gone.
    void run(int trips, Tally& tally)
    {
        start();
        if (!waitFor(false, kStartMs)) {
            lost(tally, QStringLiteral("no pattern after start"));
            return;
        }
        for (int i = 0; i < trips; ++i) {
            if (!roundTrip(tally))
                return;
            ++tally.trips;
        }
        exit(tally);
    }

private:
    void start()
    {
        QStringList arguments;
        QString program = qEnvironmentVariable("TESMO_STORM_PROGRAM", QStringLiteral(TESMO_BINARY));
        if (qEnvironmentVariableIntValue("TESMO_STORM_GDB") == 1) {
            arguments = {QStringLiteral("-q"),     QStringLiteral("-batch"),
                         QStringLiteral("-ex"),    QStringLiteral("set pagination off"),
                         QStringLiteral("-ex"),    QStringLiteral("run"),
                         QStringLiteral("-ex"),    QStringLiteral("thread apply all bt 30"),
                         QStringLiteral("--args"), program};
            program = QStringLiteral("gdb");
            underGdb_ = true;
        }
        // Under the sanitizers, full stacks, so that the suppressions of
        // libwayland-client's leaks (no frame pointers there) match.
        QProcessEnvironment extra;
        if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
            extra.insert(QStringLiteral("ASAN_OPTIONS"),
                         qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":fast_unwind_on_malloc=0"));
        process_ = session_.launch(program, arguments, extra);
    }

    // What the program said, on both channels.
    [[nodiscard]] QString output() const
    {
        return QString::fromLocal8Bit(process_->readAllStandardOutput() + process_->readAllStandardError());
    }

    [[nodiscard]] bool running() const { return process_->state() == QProcess::Running; }

    // The one window of the program is the pattern (full screen) or the
    // dialog, seen twice in a row at the same place: where it is, in
    // logical pixels of the output. Told by pixels, the pattern is the exact
    // picture over the whole output.
    std::optional<QRect> waitFor(bool dialog, int timeoutMs)
    {
        if (row_.compositor != Compositor::Sway) {
            if (dialog)
                return DialogByPixels(session_, row_.scale, timeoutMs);
            if (session_.waitForScreen(expected_, timeoutMs))
                return QRect(QPoint(), session_.logicalSize());
            return std::nullopt;
        }
        const QDeadlineTimer deadline(timeoutMs);
        std::optional<QRect> last;
        while (!deadline.hasExpired() && running()) {
            const auto windows = session_.windows();
            if (windows.size() == 1 && windows.front().fullScreen != dialog) {
                if (last == windows.front().content) {
                    QThread::msleep(kSettleMs);
                    return last;
                }
                last = windows.front().content;
            } else {
                last.reset();
            }
            process_->waitForFinished(kLooksApart);
        }
        return std::nullopt;
    }

    bool roundTrip(Tally& tally)
    {
        const QSize layout = session_.logicalSize();
        const QPoint centre(layout.width() / 2, layout.height() / 2);
        std::optional<QRect> dialog;
        for (int attempt = 0; attempt < 2 && !dialog; ++attempt) {
            session_.click(centre);
            dialog = waitFor(true, kStepMs);
            if (!dialog && running()) {
                ++tally.lostClicks;
                ++tally.lostOnPattern;
            }
        }
        if (!dialog)
            return lost(tally, QStringLiteral("no dialog after a click on the pattern"));
        std::optional<QRect> pattern;
        for (int attempt = 0; attempt < 2 && !pattern; ++attempt) {
            session_.click(dialog->topLeft() + dialog::kOkButton.center());
            pattern = waitFor(false, kStepMs);
            if (!pattern && running())
                ++tally.lostClicks;
        }
        if (!pattern)
            return lost(tally, QStringLiteral("no pattern after OK"));
        return true;
    }

    void exit(Tally& tally)
    {
        const QSize layout = session_.logicalSize();
        session_.click(QPoint(layout.width() / 2, layout.height() / 2));
        const auto dialog = waitFor(true, kStepMs);
        if (!dialog) {
            lost(tally, QStringLiteral("no dialog before Exit"));
            return;
        }
        ++tally.exits;
        QElapsedTimer clock;
        clock.start();
        session_.click(dialog->topLeft() + dialog::kExitButton.center());
        if (!process_->waitForFinished(kExitMs)) {
            ++tally.slowExits;
            const QString stacks = stacksOfRunning();
            const bool dialogStill = waitFor(true, kStillLookMs).has_value();
            // A second click tells a lost one from a program that hangs.
            session_.click(dialog->topLeft() + dialog::kExitButton.center());
            const bool endedNow = process_->waitForFinished(kExitMs);
            Note(QStringLiteral("Exit took over %1 ms (dialog still shown: %2; ended on a second click: %3)\n%4")
                     .arg(kExitMs)
                     .arg(dialogStill)
                     .arg(endedNow)
                     .arg(stacks));
            if (!endedNow) {
                kill();
                return;
            }
        }
        const QString said = output();
        const bool clean = underGdb_ ? said.contains(QLatin1String("exited normally]"))
                                     : process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
        if (!clean) {
            ++tally.failedExits;
            if (crashed(said))
                ++tally.aborts;
            Note(QStringLiteral("Exit did not end cleanly after %1 ms (status %2):\n%3")
                     .arg(clock.elapsed())
                     .arg(process_->exitCode())
                     .arg(said.right(6000)));
        }
    }

    [[nodiscard]] bool crashed(const QString& output) const
    {
        return underGdb_ ? output.contains(QLatin1String("received signal"))
                         : process_->exitStatus() == QProcess::CrashExit;
    }

    // The step got no answer: an abort, a hang or clicks lost twice.
    bool lost(Tally& tally, const QString& what)
    {
        QString stacks;
        if (running()) {
            ++tally.hangs;
            stacks = stacksOfRunning();
            kill();
        }
        process_->waitForFinished(kExitMs);
        const QString said = output();
        if (stacks.isEmpty() && crashed(said))
            ++tally.aborts;
        Note(QStringLiteral("after %1 round trips: %2 (status %3, exit code %4):\n%5%6")
                 .arg(tally.trips)
                 .arg(what)
                 .arg(int(process_->exitStatus()))
                 .arg(process_->exitCode())
                 .arg(said.right(8000), stacks));
        return false;
    }

    // The program's pid, itself or the one child of gdb.
    [[nodiscard]] qint64 programPid() const
    {
        if (!underGdb_)
            return process_->processId();
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(process_->processId()));
        if (!children.open(QIODevice::ReadOnly))
            return -1;
        return children.readAll().trimmed().split(' ').value(0).toLongLong();
    }

    // Every thread's stack of the running program, from a gdb of its own
    // (not possible under gdb already: the program is then interrupted).
    QString stacksOfRunning()
    {
        const qint64 pid = programPid();
        if (pid <= 0)
            return {};
        if (underGdb_) {
            ::kill(static_cast<pid_t>(pid), SIGINT);
            process_->waitForFinished(20000);
            return output().right(12000);
        }
        QProcess gdb;
        gdb.setProcessChannelMode(QProcess::MergedChannels);
        gdb.start(QStringLiteral("gdb"),
                  {QStringLiteral("-q"), QStringLiteral("-batch"), QStringLiteral("-p"), QString::number(pid),
                   QStringLiteral("-ex"), QStringLiteral("thread apply all bt 30")});
        gdb.waitForFinished(60000);
        return QString::fromLocal8Bit(gdb.readAll().right(12000));
    }

    void kill()
    {
        if (running()) {
            process_->kill();
            process_->waitForFinished(kExitMs);
        }
    }

    const WaylandSession& session_;
    const StormRow& row_;
    const QImage expected_;
    std::unique_ptr<QProcess> process_;
    bool underGdb_ = false;
};

} // namespace

class WaylandStorm : public QObject {
    Q_OBJECT

private slots:
    void roundTrips_data();
    void roundTrips();
};

void WaylandStorm::roundTrips_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(kRows)); ++i)
        QTest::newRow(kRows[i].tag) << i;
}

void WaylandStorm::roundTrips()
{
    QFETCH(int, row);
    const StormRow& compositor = kRows[row];
    WaylandSession session({compositor.compositor, kMode, compositor.scale, true});
    START_SESSION(session);
    if (!session.interactive())
        QSKIP("this compositor takes no injected input here");
    const int trips = Setting("TESMO_STORM_TRIPS", 40);
    const int perRun = Setting("TESMO_STORM_PER_RUN", 40);
    Tally tally;
    int runs = 0;
    QElapsedTimer clock;
    clock.start();
    while (tally.trips < trips) {
        Storm storm(session, compositor);
        const int before = tally.trips;
        storm.run(std::min(perRun, trips - tally.trips), tally);
        ++runs;
        // A storm of thousands takes an hour on some compositors: how far
        // it got is on record if it is stopped.
        if (runs % kRunsBetweenReports == 0)
            qInfo("so far: %d round trips in %d runs, %lld s: %d aborts, %d hangs, %d lost clicks (%d on the pattern)",
                  tally.trips, runs, clock.elapsed() / 1000, tally.aborts, tally.hangs, tally.lostClicks,
                  tally.lostOnPattern);
        // A start that never gets anywhere would loop for ever, and so would
        // every run after the compositor's end.
        if (tally.trips == before && runs > 3 && tally.trips == 0)
            break;
        if (const qint64 compositor = session.compositorPid();
            tally.trips == before && (compositor == 0 || session::Ended(compositor)))
            QFAIL(qPrintable(QStringLiteral("the compositor ended after %1 round trips").arg(tally.trips)));
    }
    qInfo("storm: %d round trips in %d runs, %lld s: %d aborts, %d hangs, %d lost clicks (%d on the pattern); %d "
          "Exits, %d slower than %d ms, %d not clean",
          tally.trips, runs, clock.elapsed() / 1000, tally.aborts, tally.hangs, tally.lostClicks, tally.lostOnPattern,
          tally.exits, tally.slowExits, kExitMs, tally.failedExits);
    QCOMPARE(tally.aborts, 0);
    QCOMPARE(tally.hangs, 0);
    QCOMPARE(tally.slowExits, 0);
    QCOMPARE(tally.failedExits, 0);
    QCOMPARE(tally.trips, trips);
}

QTEST_GUILESS_MAIN(WaylandStorm)
#include "tst_wayland_storm.moc"
