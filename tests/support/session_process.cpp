// SPDX-License-Identifier: MIT
#include "session_process.h"

#include "reference_picture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include <vector>

namespace {

// Starts helper processes, talks to them and ends them with blocking waits, so none of it needs an
// event loop. Run sees a helper through to its end, while Launch hands back a running process that
// its owner later ends with Stop. WaitForScreen repeats a caller's grab until reference::Compare
// finds no difference. The destructors clean up: SessionBus stops its daemon, and RuntimeDir
// signals the processes whose environment still names its directory before that directory is
// removed.
constexpr int kKillWaitMs = 3000;
constexpr int kPollMs = 50;
constexpr int kReadPollMs = 100;
// What is left of a helper's error output for a message.
constexpr int kErrorTail = 2000;
// How long what a session left running may take to end once asked.
constexpr int kLeftoverGraceMs = 2000;
// Where a wait that ends on a wrong screen leaves what it saw, if set.
constexpr auto kScreensDirVariable = "TESMO_TEST_SCREENS_DIR";

// The wrong screen a wait ended on, kept for whoever reads the log.
void KeepWrongScreen(const QImage& shot)
{
    // Without the variable, or with a null picture from a failed grab, nothing is written.
    const QString dir = qEnvironmentVariable(kScreensDirVariable);
    if (dir.isEmpty() || shot.isNull())
        return;
    // Process id and running count keep names apart, also between test programs that share the
    // folder: 4711-1.png, 4711-2.png.
    static int count = 0;
    const QString path = QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(getpid()).arg(++count));
    if (shot.save(path))
        qWarning("the wrong screen: %s", qPrintable(path));
}

// The processes whose XDG_RUNTIME_DIR or HOME is the directory.
std::vector<pid_t> ProcessesUsing(const QString& directory)
{
    // Whole entries are compared, NAME=value, so /tmp/a does not match a process that uses
    // /tmp/ab.
    const QByteArray runtime = "XDG_RUNTIME_DIR=" + QFile::encodeName(directory);
    const QByteArray home = "HOME=" + QFile::encodeName(directory);
    std::vector<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const auto pid = static_cast<pid_t>(entry.toInt(&number));
        // Skips entries of /proc that are not processes, such as "self", and this process, which
        // would otherwise signal itself.
        if (!number || pid == getpid())
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        // Processes of other users, or ones that ended since the listing, cannot be read and are
        // passed over.
        if (!environment.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> variables = environment.readAll().split('\0');
        if (variables.contains(runtime) || variables.contains(home))
            found.push_back(pid);
    }
    return found;
}

} // namespace

namespace session {

bool Ended(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The name stands in parentheses and may itself hold spaces or a ")", so the last one is
    // sought. In "42 (a) b) Z 1" the state is two characters after it.
    const qsizetype name = line.lastIndexOf(')');
    return name < 0 || line.mid(name + 2, 1) == "Z";
}

void Stop(QProcess* process, int graceMs)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    // SIGTERM first, so the process can clean up; after graceMs comes SIGKILL, with a further
    // bounded wait that lets QProcess reap it.
    process->terminate();
    if (!process->waitForFinished(graceMs)) {
        process->kill();
        process->waitForFinished(kKillWaitMs);
    }
}

QByteArray Run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               int* status, int timeoutMs, const QString& directory)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);
    process.start(program, arguments);
    // Also false when the program could not be started, so a missing helper gives status -1 as
    // well.
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
    }
    if (status)
        *status = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // What was written before a timeout or a crash is returned too; the status alone tells whether
    // the output is complete.
    return process.readAllStandardOutput();
}

std::unique_ptr<QProcess> Launch(QProcessEnvironment environment, const QString& program, const QStringList& arguments,
                                 const QProcessEnvironment& extra, int startTimeoutMs)
{
    auto process = std::make_unique<QProcess>();
    // Set one by one, the extra variables replace those of the same name.
    for (const QString& key : extra.keys())
        environment.insert(key, extra.value(key));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(program, arguments);
    // The result is not passed on: the caller gets the process object even if the start failed and
    // has to look at its state.
    process->waitForStarted(startTimeoutMs);
    return process;
}

QByteArray ReadLine(QProcess& process, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Short waits let the deadline and the process's state be checked again every 100 ms. A blank
    // line also comes back as empty, just like no line.
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() != QProcess::NotRunning)
        process.waitForReadyRead(kReadPollMs);
    return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
}

bool WaitForScreen(const std::function<QImage()>& grab, const QImage& expected, int timeoutMs, QImage* last)
{
    const QDeadlineTimer deadline(timeoutMs);
    QImage shot;
    bool same = false;
    // One picture is compared even with a timeout of 0.
    do {
        shot = grab();
        same = reference::Compare(shot, expected).isEmpty();
        if (!same)
            QThread::msleep(kPollMs);
    } while (!same && !deadline.hasExpired());
    // A timeout of 0 is a single look, where a difference may be expected, so that picture is not
    // kept.
    if (!same && timeoutMs > 0)
        KeepWrongScreen(shot);
    if (last)
        *last = shot;
    return same;
}

RuntimeDir::~RuntimeDir()
{
    if (!dir_.isValid())
        return;
    std::vector<pid_t> left = ProcessesUsing(dir_.path());
    for (const pid_t pid : left)
        ::kill(pid, SIGTERM);
    const QDeadlineTimer deadline(kLeftoverGraceMs);
    while (!left.empty() && !deadline.hasExpired()) {
        // These need not be children of this process and so cannot be waited for; Ended reads
        // /proc and counts zombies as gone.
        std::erase_if(left, Ended);
        if (!left.empty())
            QThread::msleep(kPollMs);
    }
    // Whatever ignored SIGTERM is killed now, because dir_ removes the directory right after this
    // body.
    for (const pid_t pid : left)
        ::kill(pid, SIGKILL);
}

SessionBus::~SessionBus()
{
    Stop(daemon_.get(), kKillWaitMs);
}

QString SessionBus::start(const QProcessEnvironment& environment, int timeoutMs)
{
    daemon_ = std::make_unique<QProcess>();
    daemon_->setProcessEnvironment(environment);
    daemon_->setProcessChannelMode(QProcess::SeparateChannels);
    // --nofork keeps the daemon our own child, so that Stop reaches it; the address is printed on
    // descriptor 1, the output read next.
    daemon_->start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    address_ = QString::fromLatin1(ReadLine(*daemon_, timeoutMs));
    if (address_.isEmpty())
        return QStringLiteral("dbus-daemon gave no address: %1")
            .arg(QString::fromLocal8Bit(daemon_->readAllStandardError().right(kErrorTail)));
    return {};
}

} // namespace session
