// SPDX-License-Identifier: MIT
// The real program's memory over a long session: a thousand round trips
// pattern -> dialog -> pattern, driven by real clicks in Xvfb under openbox.
// Windows are only shown and hidden, so nothing may pile up.

#include "dialog_geometry.h"
#include "program_driver.h"
#include "x_session.h"

#include <QDeadlineTimer>
#include <QtTest>

namespace {

constexpr QSize kScreen{1024, 768};
constexpr int kWarmUpTrips = 50;
constexpr int kMeasuredTrips = 1000;
constexpr int kTripsPerBatch = 100;
// Allocator caches and Qt's first-use caches settle during the warm-up; what
// is left is a small allowance for page-level noise. A leak of even a few
// hundred bytes per trip shows well above it.
constexpr qint64 kAllowedGrowthKiB = 512;
// Time for each switch to reach the screen before the next click; the count
// of trips comes from the X server, so a click lost on a loaded machine only
// costs a retry.
constexpr auto kPause = "0.03";
// A click as button down and up: xdotool's own "click" waits about 100 ms.
const QStringList kPress = {QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mouseup"),
                            QStringLiteral("1")};

int EnvInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// Counts how often a window is mapped, as the X server reports it.
class MapCounter {
public:
    MapCounter(const XSession& session, const QString& window)
    {
        process_.setProcessEnvironment(session.environment());
        // Line-buffered, so that the count is current.
        process_.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("xev"), QStringLiteral("-id"),
                                                  window, QStringLiteral("-event"), QStringLiteral("structure")});
        process_.waitForStarted();
    }
    ~MapCounter()
    {
        process_.kill();
        process_.waitForFinished();
    }
    MapCounter(const MapCounter&) = delete;
    MapCounter& operator=(const MapCounter&) = delete;

    int count()
    {
        process_.waitForReadyRead(50);
        output_ += process_.readAllStandardOutput();
        return int(output_.count("MapNotify event"));
    }

private:
    QProcess process_;
    QByteArray output_;
};

} // namespace

class E2EMemory : public QObject {
    Q_OBJECT

private slots:
    void roundTripsDoNotGrow();
};

void E2EMemory::roundTripsDoNotGrow()
{
#ifdef TESMO_SANITIZED
    QSKIP("resident size is meaningless under AddressSanitizer, which holds freed memory in quarantine");
#endif
    const int trips = EnvInt("TESMO_ROUND_TRIPS", kMeasuredTrips);
    XSession session({kScreen, true});
    START_SESSION(session);
    ProgramDriver program(session, session.launch(QStringLiteral(TESMO_BINARY)));
    QString error = program.waitForStart();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    program.clickWindow(program.patternWindow(), QPoint(5, 5));
    error = program.waitForOnly(true);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString ok = QString::number(dialog::kOkButton.center().x()) + QLatin1Char(' ') +
                       QString::number(dialog::kOkButton.center().y());
    program.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), program.dialogWindow(),
                     QString::number(dialog::kOkButton.center().x()), QString::number(dialog::kOkButton.center().y()),
                     QStringLiteral("click"), QStringLiteral("1")});
    error = program.waitForOnly(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    MapCounter shown(session, program.dialogWindow());
    // One xdotool run per batch: click the pattern, then "OK", with a pause
    // after each for the switch to reach the screen.
    const auto runTrips = [&](int count) {
        const int target = shown.count() + count;
        // Lost clicks are made up for, within reason.
        for (int attempt = 0; attempt < 3 * count / kTripsPerBatch + 3 && shown.count() < target; ++attempt) {
            QStringList chain;
            const int batch = std::min(kTripsPerBatch, target - shown.count());
            for (int trip = 0; trip < batch; ++trip) {
                chain << QStringLiteral("mousemove") << QStringLiteral("--window") << program.patternWindow()
                      << QStringLiteral("5") << QStringLiteral("5") << kPress << QStringLiteral("sleep")
                      << QLatin1String(kPause) << QStringLiteral("mousemove") << QStringLiteral("--window")
                      << program.dialogWindow() << ok.split(QLatin1Char(' ')) << kPress << QStringLiteral("sleep")
                      << QLatin1String(kPause);
            }
            program.xdotool(chain, 300000);
            // A trip ends on the pattern; wait for it before counting.
            if (!program.waitForOnly(false).isEmpty()) {
                program.clickWindow(program.dialogWindow(), dialog::kOkButton.center());
                program.waitForOnly(false);
            }
        }
        return shown.count() >= target;
    };

    QVERIFY2(runTrips(kWarmUpTrips), "the warm-up round trips did not happen");
    const qint64 before = program.residentKiB();
    const int counted = shown.count();
    QVERIFY2(runTrips(trips / 2), "the round trips did not happen");
    const qint64 middle = program.residentKiB();
    QVERIFY2(runTrips(trips - trips / 2), "the round trips did not happen");
    const qint64 after = program.residentKiB();
    const int done = shown.count() - counted;
    qInfo("memory: %d round trips, RSS %lld KiB -> %lld KiB -> %lld KiB, growth %lld KiB (allowed %lld)", done, before,
          middle, after, after - before, kAllowedGrowthKiB);
    QVERIFY(before > 0 && after > 0);
    QVERIFY2(done >= trips, qPrintable(QStringLiteral("only %1 round trips").arg(done)));
    QVERIFY2(after - before <= kAllowedGrowthKiB,
             qPrintable(QStringLiteral("RSS grew by %1 KiB over %2 round trips").arg(after - before).arg(done)));
    QVERIFY(program.running());

    program.clickWindow(program.patternWindow(), QPoint(5, 5));
    QVERIFY(program.waitForOnly(true).isEmpty());
    program.clickWindow(program.dialogWindow(), dialog::kExitButton.center());
    QVERIFY(program.waitForExit());
    QCOMPARE(program.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(E2EMemory)
#include "tst_e2e_memory.moc"
