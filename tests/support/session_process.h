// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// What the X11 and the Wayland session harnesses and the benchmarks do with
// the processes they start, written once so that a fix to one (a timeout, a
// crashed helper's status) holds for all of them.
namespace session {

// Whether the process has ended: gone, or a zombie its parent has not reaped
// yet (a QProcess that nothing waits on still says it runs).
bool Ended(qint64 pid);

// Asks the process to end and kills it if it still runs after graceMs;
// nothing if there is no process or it has ended.
void Stop(QProcess* process, int graceMs);

// Runs a helper to its end and returns its standard output. *status gets its
// exit code, or -1 if it crashed or was killed after timeoutMs.
QByteArray Run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               int* status = nullptr, int timeoutMs = 10000, const QString& directory = {});

// Starts a program in the environment with the extra variables on top, and
// waits until it has started.
std::unique_ptr<QProcess> Launch(QProcessEnvironment environment, const QString& program, const QStringList& arguments,
                                 const QProcessEnvironment& extra, int startTimeoutMs);

// The next line of the process's standard output, trimmed; empty if the
// process ends or timeoutMs pass before a whole line is there.
QByteArray ReadLine(QProcess& process, int timeoutMs);

// Takes pictures until one equals expected; false after timeoutMs. *last
// gets the last picture compared.
bool WaitForScreen(const std::function<QImage()>& grab, const QImage& expected, int timeoutMs, QImage* last);

// A private D-Bus session bus, stopped when it goes.
class SessionBus {
public:
    SessionBus() = default;
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Starts dbus-daemon in the environment (services it starts on demand
    // inherit it). Empty on success, else why not.
    QString start(const QProcessEnvironment& environment, int timeoutMs);
    // DBUS_SESSION_BUS_ADDRESS for its clients; empty until it runs.
    [[nodiscard]] const QString& address() const { return address_; }

private:
    std::unique_ptr<QProcess> daemon_;
    QString address_;
};

// A session's XDG_RUNTIME_DIR (and home) in a temporary directory. When it
// goes, it first ends what the session left running there: desktop helpers
// that outlive their desktop (enlightenment's efreetd, gvfsd-fuse started on
// the session bus) went on writing into it after its removal, and kept it,
// and themselves, on the machine.
class RuntimeDir {
public:
    RuntimeDir() = default;
    ~RuntimeDir();
    RuntimeDir(const RuntimeDir&) = delete;
    RuntimeDir& operator=(const RuntimeDir&) = delete;

    [[nodiscard]] bool isValid() const { return dir_.isValid(); }
    [[nodiscard]] QString path() const { return dir_.path(); }
    [[nodiscard]] QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

} // namespace session

// Fails the running Qt Test function (and returns from it) unless the session
// (an XSession or a WaylandSession) starts.
#define START_SESSION(session)                                                                                         \
    do {                                                                                                               \
        const QString error_ = (session).start();                                                                      \
        if (!error_.isEmpty())                                                                                         \
            QFAIL(qPrintable(error_));                                                                                 \
    } while (false)
