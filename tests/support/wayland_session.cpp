// SPDX-License-Identifier: MIT
#include "wayland_session.h"

#include "launch.h"

#include "reference_picture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QtDBus>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cmath>

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kCommandTimeoutMs = 15000;
constexpr char kCompositorUser[] = "nobody";
constexpr int kHidePointerAfterMs = 50;

void Stop(QProcess* process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

QByteArray Run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
               int* status = nullptr, const QString& directory = {})
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(kCommandTimeoutMs);
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
    }
    if (status)
        *status = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

QRect RectOf(const QJsonValue& value)
{
    const QJsonObject r = value.toObject();
    return {r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
            r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt()};
}

// Every window of sway's tree that belongs to a client, tiled or floating.
void CollectWindows(const QJsonObject& node, std::vector<WaylandSession::Window>& windows)
{
    if (node.contains(QLatin1String("pid")) && node.value(QLatin1String("visible")).toBool()) {
        const QRect rect = RectOf(node.value(QLatin1String("rect")));
        const QRect inner = RectOf(node.value(QLatin1String("window_rect")));
        windows.push_back({QRect(rect.topLeft() + inner.topLeft(), inner.size()),
                           node.value(QLatin1String("fullscreen_mode")).toInt() != 0,
                           node.value(QLatin1String("focused")).toBool(),
                           node.value(QLatin1String("name")).toString()});
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const auto& child : node.value(QLatin1String(children)).toArray())
            CollectWindows(child.toObject(), windows);
    }
}

} // namespace

WaylandSession::WaylandSession(Options options) : options_(options) {}

WaylandSession::~WaylandSession()
{
    if (input_) {
        input_->closeWriteChannel();
        Stop(input_.get());
    }
    Stop(compositor_.get());
    Stop(bus_.get());
}

QString WaylandSession::describe() const
{
    const char* names[] = {"sway", "weston", "kwin"};
    return QStringLiteral("%1 %2x%3 at %4")
        .arg(QLatin1String(names[int(options_.compositor)]))
        .arg(options_.mode.width())
        .arg(options_.mode.height())
        .arg(options_.scale);
}

QStringList WaylandSession::asCompositorUser(const QStringList& command) const
{
    if (geteuid() != 0)
        return command;
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(QLatin1String(kCompositorUser)),
                       QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")} +
           command;
}

QProcessEnvironment WaylandSession::compositorEnvironment() const
{
    // Nothing of the test's own session leaks in: no display, no bus.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), compositorDir_.path());
    env.insert(QStringLiteral("HOME"), compositorDir_.path());
    return env;
}

QString WaylandSession::start()
{
    if (!compositorDir_.isValid() || !clientDir_.isValid())
        return QStringLiteral("no temporary directory");
    if (geteuid() == 0 && options_.compositor != Compositor::KWin) {
        const passwd* user = getpwnam(kCompositorUser);
        if (!user || chown(QFile::encodeName(compositorDir_.path()).constData(), user->pw_uid, user->pw_gid) != 0)
            return QStringLiteral("cannot hand the runtime directory to %1").arg(QLatin1String(kCompositorUser));
    }
    switch (options_.compositor) {
    case Compositor::Sway:
        return startSway();
    case Compositor::Weston:
        return startWeston();
    case Compositor::KWin:
        return startKWin();
    }
    return QStringLiteral("no such compositor");
}

QString WaylandSession::startSway()
{
    // The output's mode in device pixels, scaled; no XWayland, which only
    // takes displays :0 to :32 and is not what is being tested. The headless
    // output draws the pointer into its picture, so it hides as soon as the
    // pointer rests.
    const QString config = compositorDir_.filePath(QStringLiteral("sway.conf"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the sway configuration");
        file.write(QStringLiteral("output HEADLESS-1 mode %1x%2 scale %3\n"
                                  "xwayland disable\n"
                                  "seat * hide_cursor %4\n")
                       .arg(options_.mode.width())
                       .arg(options_.mode.height())
                       .arg(options_.scale)
                       .arg(kHidePointerAfterMs)
                       .toUtf8());
        file.setPermissions(file.permissions() | QFile::ReadOther);
    }
    QProcessEnvironment env = compositorEnvironment();
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    compositor_ = std::make_unique<QProcess>();
    compositor_->setProcessEnvironment(env);
    compositor_->setProcessChannelMode(QProcess::MergedChannels);
    compositor_->setStandardOutputFile(compositorDir_.filePath(QStringLiteral("compositor.log")));
    QStringList command = asCompositorUser({QStringLiteral("sway"), QStringLiteral("-c"), config});
    const QString program = command.takeFirst();
    compositor_->start(program, command);
    if (!compositor_->waitForStarted(kStartTimeoutMs))
        return QStringLiteral("sway did not start: %1").arg(compositor_->errorString());
    QString error = waitForSocket(&socket_);
    if (!error.isEmpty())
        return error;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (swaySocket_.isEmpty() && !deadline.hasExpired()) {
        const QStringList found =
            QDir(compositorDir_.path()).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        if (!found.isEmpty())
            swaySocket_ = compositorDir_.filePath(found.first());
        else
            QThread::msleep(20);
    }
    if (swaySocket_.isEmpty())
        return QStringLiteral("sway opened no IPC socket");
    if (!options_.input)
        return {};

    input_ = std::make_unique<QProcess>();
    input_->setProcessEnvironment(environment());
    input_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    input_->start(QStringLiteral(TESMO_WAYLAND_INPUT), {});
    if (!input_->waitForStarted(kStartTimeoutMs))
        return QStringLiteral("the input helper did not start");
    const QDeadlineTimer ready(kStartTimeoutMs);
    while (!input_->canReadLine() && !ready.hasExpired() && input_->state() == QProcess::Running)
        input_->waitForReadyRead(100);
    const QByteArray answer = input_->readLine().trimmed();
    if (answer != "ok")
        return QStringLiteral("the input helper failed: %1").arg(QString::fromLocal8Bit(answer));
    return {};
}

QString WaylandSession::startWeston()
{
    // Weston takes the logical size and a whole-number scale.
    const int scale = static_cast<int>(std::lround(options_.scale));
    compositor_ = std::make_unique<QProcess>();
    compositor_->setProcessEnvironment(compositorEnvironment());
    compositor_->setProcessChannelMode(QProcess::MergedChannels);
    compositor_->setStandardOutputFile(compositorDir_.filePath(QStringLiteral("compositor.log")));
    QStringList command = asCompositorUser({
        QStringLiteral("weston"),
        QStringLiteral("--backend=headless-backend.so"),
        QStringLiteral("--use-pixman"),
        QStringLiteral("--width=%1").arg(options_.mode.width() / scale),
        QStringLiteral("--height=%1").arg(options_.mode.height() / scale),
        QStringLiteral("--scale=%1").arg(scale),
        QStringLiteral("--socket=wayland-tesmo"),
        QStringLiteral("--idle-time=0"),
        QStringLiteral("--no-config"),
        // For weston-screenshooter.
        QStringLiteral("--debug"),
    });
    const QString program = command.takeFirst();
    compositor_->start(program, command);
    if (!compositor_->waitForStarted(kStartTimeoutMs))
        return QStringLiteral("weston did not start: %1").arg(compositor_->errorString());
    return waitForSocket(&socket_);
}

QString WaylandSession::startKWin()
{
    // The packaged binary carries a file capability that containers may
    // refuse to execute; a plain copy has none and runs anywhere.
    const QString binary = compositorDir_.filePath(QStringLiteral("kwin_wayland"));
    if (!QFile::copy(QStringLiteral("/usr/bin/kwin_wayland"), binary))
        return QStringLiteral("kwin_wayland is not installed");
    bus_ = std::make_unique<QProcess>();
    bus_->setProcessEnvironment(compositorEnvironment());
    bus_->start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!bus_->canReadLine() && !deadline.hasExpired() && bus_->state() != QProcess::NotRunning)
        bus_->waitForReadyRead(100);
    busAddress_ = QString::fromLatin1(bus_->readLine().trimmed());
    if (busAddress_.isEmpty())
        return QStringLiteral("no session bus for kwin");

    // kwin takes the logical size; the mode is that times the scale.
    QProcessEnvironment env = compositorEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    env.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    compositor_ = std::make_unique<QProcess>();
    compositor_->setProcessEnvironment(env);
    compositor_->setProcessChannelMode(QProcess::MergedChannels);
    compositor_->setStandardOutputFile(compositorDir_.filePath(QStringLiteral("compositor.log")));
    const QSize logical = logicalSize();
    compositor_->start(binary, {QStringLiteral("--virtual"), QStringLiteral("--width=%1").arg(logical.width()),
                                QStringLiteral("--height=%1").arg(logical.height()),
                                QStringLiteral("--scale=%1").arg(options_.scale),
                                QStringLiteral("--socket=wayland-tesmo"), QStringLiteral("--no-lockscreen")});
    if (!compositor_->waitForStarted(kStartTimeoutMs))
        return QStringLiteral("kwin did not start: %1").arg(compositor_->errorString());
    return waitForSocket(&socket_);
}

QString WaylandSession::waitForSocket(QString* socket)
{
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (compositor_->state() == QProcess::NotRunning)
            break;
        // The lock file comes first, the socket when it listens.
        const QStringList found = QDir(compositorDir_.path()).entryList({QStringLiteral("wayland-*")}, QDir::System);
        for (const QString& name : found) {
            if (!name.endsWith(QLatin1String(".lock"))) {
                *socket = compositorDir_.filePath(name);
                // Listening is not yet serving: ask for its globals once.
                int status = -1;
                Run(QStringLiteral("wayland-info"), {}, environment(), &status);
                if (status == 0)
                    return {};
            }
        }
        QThread::msleep(50);
    }
    QFile log(compositorDir_.filePath(QStringLiteral("compositor.log")));
    log.open(QIODevice::ReadOnly);
    return QStringLiteral("%1 did not come up: %2").arg(describe(), QString::fromLocal8Bit(log.readAll().right(2000)));
}

QProcessEnvironment WaylandSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), clientDir_.path());
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_WAYLAND_DISABLE_WINDOWDECORATION",
                             "SWAYSOCK", "XDG_SESSION_TYPE"})
        env.remove(QLatin1String(name));
    return env;
}

std::unique_ptr<QProcess> WaylandSession::launch(const QString& program, const QStringList& arguments,
                                                 const QProcessEnvironment& extra) const
{
    return LaunchIn(environment(), program, arguments, extra, kStartTimeoutMs);
}

QImage WaylandSession::grabScreen() const
{
    int status = -1;
    if (options_.compositor == Compositor::Sway) {
        const QByteArray png = Run(QStringLiteral("grim"),
                                   {QStringLiteral("-t"), QStringLiteral("png"), QStringLiteral("-l"),
                                    QStringLiteral("0"), QStringLiteral("-")},
                                   environment(), &status);
        return status == 0 ? QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32) : QImage();
    }
    if (options_.compositor == Compositor::KWin)
        return grabKWin();
    // weston-screenshooter writes a file of its own naming into the
    // directory it runs in.
    QTemporaryDir shots;
    Run(QStringLiteral("weston-screenshooter"), {}, environment(), &status, shots.path());
    const QStringList files = QDir(shots.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    if (status != 0 || files.isEmpty())
        return {};
    return QImage(QDir(shots.path()).filePath(files.first())).convertToFormat(QImage::Format_RGB32);
}

QImage WaylandSession::grabKWin() const
{
    // kwin writes the output's pixels into a pipe and describes them in the
    // answer.
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress_, QStringLiteral("tesmo-kwin"));
    QDBusInterface screenshots(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                               QStringLiteral("org.kde.KWin.ScreenShot2"), bus);
    const QDBusReply<QVariantMap> reply = screenshots.call(QStringLiteral("CaptureActiveScreen"),
                                                           QVariantMap{{QStringLiteral("native-resolution"), true}},
                                                           QVariant::fromValue(QDBusUnixFileDescriptor(fds[1])));
    close(fds[1]);
    QByteArray pixels;
    std::array<char, 65536> chunk{};
    for (ssize_t n = 0; reply.isValid() && (n = read(fds[0], chunk.data(), chunk.size())) > 0;)
        pixels.append(chunk.data(), n);
    close(fds[0]);
    if (!reply.isValid())
        return {};
    const QVariantMap m = reply.value();
    const int width = m.value(QStringLiteral("width")).toInt();
    const int height = m.value(QStringLiteral("height")).toInt();
    const int stride = m.value(QStringLiteral("stride")).toInt();
    const auto format = static_cast<QImage::Format>(m.value(QStringLiteral("format")).toInt());
    if (width <= 0 || height <= 0 || pixels.size() < qsizetype{stride} * height)
        return {};
    return QImage(reinterpret_cast<const uchar*>(pixels.constData()), width, height, stride, format)
        .convertToFormat(QImage::Format_RGB32);
}

bool WaylandSession::waitForScreen(const QImage& expected, int timeoutMs, QImage* last) const
{
    const QDeadlineTimer deadline(timeoutMs);
    const QRect part(QPoint(0, 0), expected.size());
    QImage shot;
    do {
        shot = grabScreen();
        if (shot.size() != options_.mode)
            qWarning("%s: the screenshot is %dx%d", qPrintable(describe()), shot.width(), shot.height());
        shot = shot.copy(part);
        if (reference::Compare(shot, expected).isEmpty())
            break;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    if (last)
        *last = shot;
    return reference::Compare(shot, expected).isEmpty();
}

QString WaylandSession::input(const QByteArray& command) const
{
    if (!input_ || input_->state() != QProcess::Running)
        return QStringLiteral("no input on %1").arg(describe());
    input_->write(command + '\n');
    const QDeadlineTimer deadline(kCommandTimeoutMs);
    while (!input_->canReadLine() && !deadline.hasExpired() && input_->state() == QProcess::Running)
        input_->waitForReadyRead(100);
    const QByteArray answer = input_->readLine().trimmed();
    return answer == "ok" ? QString()
                          : QStringLiteral("%1: %2").arg(QString::fromLatin1(command), QString::fromLocal8Bit(answer));
}

QSize WaylandSession::logicalSize() const
{
    if (options_.compositor == Compositor::Weston)
        return options_.mode / static_cast<int>(std::lround(options_.scale));
    if (options_.compositor == Compositor::KWin)
        return QSize(static_cast<int>(std::lround(options_.mode.width() / options_.scale)),
                     static_cast<int>(std::lround(options_.mode.height() / options_.scale)));
    const QJsonArray outputs =
        QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"), QStringLiteral("get_outputs")})).array();
    return outputs.isEmpty() ? QSize() : RectOf(outputs.first().toObject().value(QLatin1String("rect"))).size();
}

QString WaylandSession::click(QPoint where) const
{
    const QSize layout = logicalSize();
    if (layout.isEmpty())
        return QStringLiteral("sway reports no output");
    return input(QStringLiteral("click %1 %2 %3 %4")
                     .arg(where.x())
                     .arg(where.y())
                     .arg(layout.width())
                     .arg(layout.height())
                     .toLatin1());
}

QString WaylandSession::key(const QString& name) const
{
    return input("key " + name.toLatin1());
}

QString WaylandSession::closeFocused() const
{
    int status = -1;
    const QByteArray out = swaymsg({QStringLiteral("kill")}, &status);
    return status == 0 ? QString() : QStringLiteral("swaymsg kill: %1").arg(QString::fromLocal8Bit(out));
}

std::vector<WaylandSession::Window> WaylandSession::windows() const
{
    std::vector<Window> found;
    CollectWindows(QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})).object(),
                   found);
    return found;
}

QByteArray WaylandSession::swaymsg(const QStringList& arguments, int* status) const
{
    return Run(QStringLiteral("swaymsg"), QStringList{QStringLiteral("-s"), swaySocket_} + arguments, environment(),
               status);
}

void WaylandSession::killCompositor()
{
    if (compositor_ && compositor_->state() != QProcess::NotRunning) {
        // setpriv has become the compositor itself: its pid is the compositor's.
        compositor_->kill();
        compositor_->waitForFinished(5000);
    }
}
