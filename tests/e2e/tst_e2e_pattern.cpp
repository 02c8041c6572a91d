// SPDX-License-Identifier: MIT
// The real program on a real X server (Xvfb), under openbox and with no
// window manager at all: what reaches the screen, the window's states as the
// window manager sees them, what keys and close requests leave behind, and
// that the X server itself puts the picture back where another window had
// covered it.

#include "reference_picture.h"
#include "x_session.h"

#include <QtTest>

#include <csignal>

namespace {

// Serves as the limit both for the wait for a window and for the wait for the picture, so a test
// that does both may take it twice.
constexpr int kScreenWaitMs = 30000;
constexpr QRgb kWhite = qRgb(255, 255, 255);
// How often the screen is looked at again after the keys, all of which must
// still show the pattern; with the pause between looks, about a second.
constexpr int kSettleLooks = 5;
constexpr int kSettlePauseMs = 200;

struct Running {
    std::unique_ptr<QProcess> process;
    QString window;
};

// An empty factor leaves QT_SCALE_FACTOR out of the result instead of setting it to an empty
// value.
QProcessEnvironment ScaleFactor(const QByteArray& factor)
{
    QProcessEnvironment extra;
    if (!factor.isEmpty())
        extra.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(factor));
    return extra;
}

// Reading drains the channel, so a second call returns only what the program has written since the
// first.
QString Stderr(QProcess& process)
{
    return QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
}

// The rows of a test that runs under openbox and on a bare X server.
void WithAndWithoutWindowManager()
{
    QTest::addColumn<bool>("windowManager");
    QTest::newRow("openbox") << true;
    QTest::newRow("no window manager") << false;
}

} // namespace

class E2EPattern : public QObject {
    Q_OBJECT

private slots:
    void screenIsThePattern_data();
    void screenIsThePattern();
    void windowIsFullScreenAndOffTheTaskBar_data();
    void windowIsFullScreenAndOffTheTaskBar();
    void keysAndCloseChangeNothing_data();
    void keysAndCloseChangeNothing();
    void serverRepaintsThePicture_data();
    void serverRepaintsThePicture();
};

void E2EPattern::screenIsThePattern_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<QByteArray>("scaleFactor");
    QTest::addColumn<QStringList>("serverArguments");
    QTest::newRow("1400x1050 openbox") << QSize(1400, 1050) << true << QByteArray() << QStringList();
    QTest::newRow("1024x768 openbox") << QSize(1024, 768) << true << QByteArray() << QStringList();
    QTest::newRow("1366x768 no window manager") << QSize(1366, 768) << false << QByteArray() << QStringList();
    QTest::newRow("1280x1024 openbox, scale 2") << QSize(1280, 1024) << true << QByteArray("2") << QStringList();
    QTest::newRow("800x600 no window manager, scale 2") << QSize(800, 600) << false << QByteArray("2") << QStringList();
    // 1366 / 1.5 and 1366 / 1.25 are no whole numbers of logical pixels.
    QTest::newRow("1366x768 openbox, scale 1.5") << QSize(1366, 768) << true << QByteArray("1.5") << QStringList();
    QTest::newRow("1366x768 openbox, scale 1.25") << QSize(1366, 768) << true << QByteArray("1.25") << QStringList();
    // A server that shares no memory with its clients (as one on another
    // machine): Qt's own buffer shows the picture.
    const QStringList noSharedMemory = {QStringLiteral("-extension"), QStringLiteral("MIT-SHM")};
    QTest::newRow("1024x768 openbox, no MIT-SHM") << QSize(1024, 768) << true << QByteArray() << noSharedMemory;
    QTest::newRow("1366x768 no window manager, no MIT-SHM")
        << QSize(1366, 768) << false << QByteArray() << noSharedMemory;
}

void E2EPattern::screenIsThePattern()
{
    QFETCH(QSize, size);
    QFETCH(bool, windowManager);
    QFETCH(QByteArray, scaleFactor);
    QFETCH(QStringList, serverArguments);
    XSession session({size, windowManager, {}, serverArguments});
    START_SESSION(session);
    auto app = session.launch(QStringLiteral(TESMO_BINARY), {}, ScaleFactor(scaleFactor));
    const QImage expected = reference::ExpectedPicture(size.width(), size.height(), kWhite);
    QImage shot;
    const bool same = session.waitForScreen(expected, kScreenWaitMs, &shot);
    QVERIFY2(same, qPrintable(reference::Compare(shot, expected) + QLatin1Char(' ') + Stderr(*app)));
    QCOMPARE(app->state(), QProcess::Running);
    app->kill();
    app->waitForFinished();
}

void E2EPattern::windowIsFullScreenAndOffTheTaskBar_data()
{
    WithAndWithoutWindowManager();
}

void E2EPattern::windowIsFullScreenAndOffTheTaskBar()
{
    QFETCH(bool, windowManager);
    const QSize size(1024, 768);
    XSession session({size, windowManager});
    START_SESSION(session);
    auto app = session.launch(QStringLiteral(TESMO_BINARY));
    const QStringList windows = session.visibleWindows(app->processId(), kScreenWaitMs);
    QCOMPARE(windows.size(), 1);
    // The states and geometry are read only once the picture is up, so they describe the window as
    // shown, not one still being set up.
    QVERIFY(session.waitForScreen(reference::ExpectedPicture(size.width(), size.height(), kWhite), kScreenWaitMs));

    // Starts at -1 so that only a reported 0 passes as success.
    int status = -1;
    const QString states = QString::fromLatin1(session.run(
        QStringLiteral("xprop"), {QStringLiteral("-id"), windows.first(), QStringLiteral("_NET_WM_STATE")}, &status));
    QCOMPARE(status, 0);
    // Looked up one by one, because the order in which xprop lists the states does not matter.
    for (const char* state : {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        QVERIFY2(states.contains(QLatin1String(state)), qPrintable(states));

    // No frame: the window itself sits at the screen's corner with its size.
    const QString info =
        QString::fromLatin1(session.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windows.first()}, &status));
    QCOMPARE(status, 0);
    // A frame with a 1 pixel border and a 20 pixel title would show as X 1 and Y 20. The width and
    // height repeat the size chosen above and must change with it.
    for (const QString& line :
         {QStringLiteral("Absolute upper-left X:  0"), QStringLiteral("Absolute upper-left Y:  0"),
          QStringLiteral("Width: 1024"), QStringLiteral("Height: 768")})
        QVERIFY2(info.contains(line), qPrintable(info));
    app->kill();
    app->waitForFinished();
}

void E2EPattern::keysAndCloseChangeNothing_data()
{
    WithAndWithoutWindowManager();
}

void E2EPattern::keysAndCloseChangeNothing()
{
    QFETCH(bool, windowManager);
    const QSize size(1366, 768);
    XSession session({size, windowManager});
    START_SESSION(session);
    auto app = session.launch(QStringLiteral(TESMO_BINARY));
    const QImage expected = reference::ExpectedPicture(size.width(), size.height(), kWhite);
    QImage shot;
    QVERIFY2(session.waitForScreen(expected, kScreenWaitMs, &shot), qPrintable(reference::Compare(shot, expected)));
    // Kept until the end, where the same ids must come back.
    const QStringList windows = session.visibleWindows(app->processId(), kScreenWaitMs);
    QCOMPARE(windows.size(), 1);

    // The keys must reach the pattern, not the root window.
    int status = -1;
    session.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows.first()},
                &status);
    QCOMPARE(status, 0);
    // The ids are compared as text, so both must be written in the same notation.
    const QByteArray focus = session.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}, &status);
    QCOMPARE(QString::fromLatin1(focus.trimmed()), windows.first());

    // Under openbox Alt+F4 is the window manager's close request.
    const QStringList keys = {QStringLiteral("Escape"), QStringLiteral("Return"), QStringLiteral("space"),
                              QStringLiteral("q"),      QStringLiteral("ctrl+q"), QStringLiteral("ctrl+w"),
                              QStringLiteral("F11"),    QStringLiteral("Tab"),    QStringLiteral("alt+F4")};
    // xdotool names no window here, so each key goes to whichever has the focus; the status says
    // only that it was sent.
    for (const QString& key : keys) {
        session.run(QStringLiteral("xdotool"), {QStringLiteral("key"), key}, &status);
        QCOMPARE(status, 0);
    }
    for (int look = 0; look < kSettleLooks; ++look) {
        // qWait runs the event loop, which lets QProcess notice an exit before its state is read,
        // and gives a late reaction time to reach the screen.
        QTest::qWait(kSettlePauseMs);
        QVERIFY2(app->state() == QProcess::Running, qPrintable(Stderr(*app)));
        shot = session.grabScreen();
        QVERIFY2(reference::Compare(shot, expected).isEmpty(), qPrintable(reference::Compare(shot, expected)));
    }
    // Equal ids also rule out a second window, or one closed and replaced by another with the same
    // picture.
    QCOMPARE(session.visibleWindows(app->processId()), windows);
    app->kill();
    app->waitForFinished();
}

void E2EPattern::serverRepaintsThePicture_data()
{
    WithAndWithoutWindowManager();
}

// The picture is the server's own: with the program stopped, so that it
// cannot draw anything, a window that covered the pattern and went leaves
// the exact pattern behind.
void E2EPattern::serverRepaintsThePicture()
{
    QFETCH(bool, windowManager);
    const QSize size(1024, 768);
    XSession session({size, windowManager});
    START_SESSION(session);
    auto app = session.launch(QStringLiteral(TESMO_BINARY));
    const QImage expected = reference::ExpectedPicture(size.width(), size.height(), kWhite);
    QImage shot;
    QVERIFY2(session.waitForScreen(expected, kScreenWaitMs, &shot), qPrintable(reference::Compare(shot, expected)));
    QCOMPARE(::kill(static_cast<pid_t>(app->processId()), SIGSTOP), 0);

    auto cover =
        session.launch(QStringLiteral("xlogo"), {QStringLiteral("-geometry"), QStringLiteral("600x400+200+150")});
    QDeadlineTimer coverDeadline(kScreenWaitMs);
    while (reference::Compare(session.grabScreen(), expected).isEmpty() && !coverDeadline.hasExpired())
        QTest::qWait(50);
    QVERIFY2(!reference::Compare(session.grabScreen(), expected).isEmpty(),
             "the other window never covered the pattern");
    cover->kill();
    cover->waitForFinished();
    const bool back = session.waitForScreen(expected, kScreenWaitMs, &shot);
    ::kill(static_cast<pid_t>(app->processId()), SIGCONT);
    QVERIFY2(back, qPrintable(QStringLiteral("with the program stopped: ") + reference::Compare(shot, expected)));
    app->kill();
    app->waitForFinished();
}

// The test itself needs no display; only the programs it launches connect to the X server.
QTEST_GUILESS_MAIN(E2EPattern)
#include "tst_e2e_pattern.moc"
