// SPDX-License-Identifier: MIT
// The real program talks to the display server and to nothing else: run
// from start to "Exit" with a session bus of the test's own and with
// SESSION_MANAGER naming a socket the test listens on, nothing connects to
// either; run with no session bus at all, no bus daemon is started.

#include "dialog_geometry.h"
#include "program_driver.h"
#include "x_session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSysInfo>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

namespace {

constexpr QSize kScreen(800, 600);
constexpr QSize kDialog = dialog::kWindowSize;
constexpr QPoint kExitInDialog = dialog::kExitButton.center();
constexpr int kWaitMs = 20000;
constexpr const char* kMarkName = "TESMO_TEST_PROCESS_MARK";

// A Unix socket the test listens on and never accepts from: a connection
// made to it, even one closed again, waits in its queue.
class ListeningSocket {
public:
    explicit ListeningSocket(const QString& path) : path_(path.toLocal8Bit())
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path_.size() >= qsizetype(sizeof address.sun_path))
            return;
        std::memcpy(address.sun_path, path_.constData(), static_cast<size_t>(path_.size()));
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 &&
            (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0)) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~ListeningSocket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    [[nodiscard]] bool ok() const { return fd_ >= 0; }
    [[nodiscard]] QString path() const { return QString::fromLocal8Bit(path_); }
    [[nodiscard]] bool connectionWaiting() const
    {
        pollfd waiting{fd_, POLLIN, 0};
        return poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN);
    }

private:
    QByteArray path_;
    int fd_ = -1;
};

// A session bus daemon of the test's own, stopped when it goes.
class OwnBus {
public:
    OwnBus()
    {
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                      QStringLiteral("--print-pid=1")});
        if (!daemon.waitForFinished(kWaitMs) || daemon.exitCode() != 0)
            return;
        const QStringList lines =
            QString::fromLocal8Bit(daemon.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines.size() == 2) {
            address_ = lines[0].trimmed();
            pid_ = lines[1].trimmed().toInt();
        }
    }
    ~OwnBus()
    {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
    }
    OwnBus(const OwnBus&) = delete;
    OwnBus& operator=(const OwnBus&) = delete;

    [[nodiscard]] const QString& address() const { return address_; }

    // The unique name the bus gives the connection that asks: ":1.0" for the
    // first connection the bus ever had, a higher number once others came.
    [[nodiscard]] QString nameOfNextClient() const
    {
        QProcess query;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        query.setProcessEnvironment(env);
        query.start(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus.GetId")});
        if (!query.waitForFinished(kWaitMs))
            return {};
        const QRegularExpression destination(QStringLiteral("destination=(:\\d+\\.\\d+)"));
        return destination.match(QString::fromLocal8Bit(query.readAllStandardOutput())).captured(1);
    }

private:
    QString address_;
    pid_t pid_ = 0;
};

// Processes other than `except` whose environment carries the mark: what the
// program started, directly or through a daemon's double fork.
QList<qint64> MarkedProcesses(const QByteArray& mark, qint64 except)
{
    QList<qint64> found;
    const QByteArray entry = QByteArray(kMarkName) + '=' + mark;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& pid : pids) {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (pid.toLongLong() == except || !environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains(entry))
            found.append(pid.toLongLong());
    }
    return found;
}

QString Describe(const QList<qint64>& pids)
{
    QStringList names;
    for (const qint64 pid : pids) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        const QString name =
            comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QStringLiteral("?");
        names << QStringLiteral("%1 (%2)").arg(name).arg(pid);
    }
    return names.join(QLatin1String(", "));
}

// The top-left corner of the program's window of this size, once it is the
// only one mapped: with no window manager to stack them, the pattern stays
// over a dialog just shown until the program unmaps it, and a click meant
// for the dialog would reach the pattern (seen under AddressSanitizer with
// every core busy).
QPoint OnlyWindowOfSize(const XSession& session, qint64 pid, QSize size)
{
    const QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        if (const QStringList mapped = session.visibleWindows(pid, 1000); mapped.size() == 1) {
            const QString info = QString::fromLocal8Bit(
                session.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), mapped.front()}));
            const auto number = [&](const char* label) {
                return QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)"))
                    .match(info)
                    .captured(1)
                    .toInt();
            };
            if (number("Width") == size.width() && number("Height") == size.height())
                return {number("Absolute upper-left X"), number("Absolute upper-left Y")};
        }
        QThread::msleep(50);
    }
    return {-1, -1};
}

void ClickAt(const XSession& session, QPoint where)
{
    session.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(where.x()),
                                            QString::number(where.y()), QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace

class E2ENoOtherProcess : public QObject {
    Q_OBJECT

private slots:
    void talksOnlyToTheDisplay_data();
    void talksOnlyToTheDisplay();
};

void E2ENoOtherProcess::talksOnlyToTheDisplay_data()
{
    QTest::addColumn<bool>("withBus");
    QTest::newRow("session bus and session manager of the test's own") << true;
    QTest::newRow("no session bus, session manager of the test's own") << false;
}

void E2ENoOtherProcess::talksOnlyToTheDisplay()
{
    QFETCH(bool, withBus);
    // No window manager: what the program talks to does not depend on one.
    XSession session({kScreen, false});
    START_SESSION(session);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const ListeningSocket sessionManager(dir.filePath(QStringLiteral("ice")));
    QVERIFY2(sessionManager.ok(), "cannot listen on a Unix socket");
    std::optional<OwnBus> bus;
    if (withBus) {
        bus.emplace();
        QVERIFY2(!bus->address().isEmpty(), "cannot start a session bus (dbus-daemon)");
    }

    // As a desktop session has them: the session manager's ICE address
    // (xtrans takes a full socket path after the colon) and the bus, or none.
    QProcessEnvironment env = session.environment();
    const QString host = QSysInfo::machineHostName();
    const QString ice = sessionManager.path();
    env.insert(QStringLiteral("SESSION_MANAGER"), QStringLiteral("local/%1:%2,unix/%1:%2").arg(host, ice));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (bus)
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
    for (const char* name : {"AT_SPI_BUS_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_IM_MODULE"})
        env.remove(QLatin1String(name));
    const QByteArray mark = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    env.insert(QLatin1String(kMarkName), QString::fromLatin1(mark));

    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TESMO_BINARY), {});
    QVERIFY(app.waitForStarted(kWaitMs));
    const qint64 pid = app.processId();
    const auto cleanUp = qScopeGuard([&] {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(3000);
        }
        // Whatever the program left behind goes with the test.
        for (const qint64 left : MarkedProcesses(mark, -1))
            kill(static_cast<pid_t>(left), SIGTERM);
    });

    // From the pattern through the dialog to "Exit": every window the
    // program has is shown on the way. What they show is for other tests.
    if (OnlyWindowOfSize(session, pid, kScreen).x() < 0) {
        // Registering with a session manager that never answers holds the
        // start-up.
        QVERIFY2(!sessionManager.connectionWaiting(), "the program connected to the session manager");
        QFAIL("the pattern window did not appear");
    }
    ClickAt(session, QPoint(kScreen.width() / 2, kScreen.height() - 20));
    const QPoint dialog = OnlyWindowOfSize(session, pid, kDialog);
    QVERIFY2(dialog.x() >= 0, "the dialog did not appear");
    ClickAt(session, dialog + kExitInDialog);
    QVERIFY2(app.waitForFinished(kWaitMs), "the program did not end on Exit");
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);

    QVERIFY2(!sessionManager.connectionWaiting(), "the program connected to the session manager");
    if (bus)
        QCOMPARE(bus->nameOfNextClient(), QStringLiteral(":1.0"));
    // A bus daemon started for the program (dbus-launch forks it away) would
    // still run, with the program's environment.
    const QList<qint64> started = MarkedProcesses(mark, pid);
    QVERIFY2(started.isEmpty(), qPrintable(QStringLiteral("the program started: ") + Describe(started)));
}

QTEST_GUILESS_MAIN(E2ENoOtherProcess)
#include "tst_e2e_no_other_process.moc"
