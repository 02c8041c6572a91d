// SPDX-License-Identifier: MIT
// The real program with no display to open: one plain line on standard
// error and exit status 1, never Qt's abort (status 134, a core dump).

#include <QtTest>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Runs the built program as a child process once per data row, each row pairing a display setting,
// a platform choice and a Wayland socket that cannot be opened. The row's values become the
// child's environment, and an empty value leaves its variable out. The child's exit and its two
// output streams are then checked, including that the message names what was tried.
constexpr int kFinishWaitMs = 60000;

// A display number no X server is listening on.
QString UnusedDisplay()
{
    // An X server on display N normally has a socket XN and a lock file, so both must be absent.
    // If only display 99 is in use, the result is ":100".
    for (int number = 99; number < 1000; ++number) {
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return QStringLiteral(":%1").arg(number);
    }
    return {};
}

} // namespace

class E2ENoDisplay : public QObject {
    Q_OBJECT

private slots:
    void failsWithOneLine_data();
    void failsWithOneLine();
};

void E2ENoDisplay::failsWithOneLine_data()
{
    QTest::addColumn<QString>("display");  // empty: DISPLAY unset
    QTest::addColumn<QString>("platform"); // empty: Qt's default platform
    QTest::addColumn<QString>("wayland");  // empty: WAYLAND_DISPLAY unset
    // An absolute path, which libwayland uses as it is, without XDG_RUNTIME_DIR.
    const QString noCompositor = QStringLiteral("/nonexistent/wayland-tesmo");
    QTest::newRow("DISPLAY unset") << QString() << QString() << QString();
    QTest::newRow("DISPLAY unset, xcb asked for") << QString() << QStringLiteral("xcb") << QString();
    QTest::newRow("DISPLAY with no server") << UnusedDisplay() << QString() << QString();
    QTest::newRow("no compositor, DISPLAY unset") << QString() << QString() << noCompositor;
    QTest::newRow("no compositor, DISPLAY with no server") << UnusedDisplay() << QString() << noCompositor;
    QTest::newRow("no compositor, wayland asked for") << QString() << QStringLiteral("wayland") << noCompositor;
}

void E2ENoDisplay::failsWithOneLine()
{
    QFETCH(QString, display);
    QFETCH(QString, platform);
    QFETCH(QString, wayland);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Clearing these first keeps the developer's own desktop out of the result: an inherited
    // DISPLAY would let the "unset" rows open a real window.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "QT_SCALE_FACTOR"})
        env.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!wayland.isEmpty())
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland);

    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TESMO_BINARY), {});
    QVERIFY2(process.waitForFinished(kFinishWaitMs), "the program kept running with no display");
    const QByteArray err = process.readAllStandardError();
    // Checked before the exit code, which means nothing after a crash.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, "the program was killed by a signal");
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    // Exactly one newline, and at the end: "a\nb\n" fails on the count, "a" for having none.
    QVERIFY2(err.count('\n') == 1 && err.endsWith('\n'), err.constData());
    QVERIFY2(err.contains("display"), err.constData());
    if (!display.isEmpty())
        QVERIFY2(err.contains(display.toLatin1()), err.constData());
    // Both window systems that were tried are named.
    if (!wayland.isEmpty())
        QVERIFY2(err.contains("Wayland") && err.contains(wayland.toLatin1()), err.constData());
}

// The guiless main creates a QCoreApplication, so the test itself runs without a display.
QTEST_GUILESS_MAIN(E2ENoDisplay)
#include "tst_e2e_no_display.moc"
