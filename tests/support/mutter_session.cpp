// SPDX-License-Identifier: MIT
#include "mutter_session.h"

#include "session_process.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <utility>

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kCommandTimeoutMs = 15000;
constexpr int kPollMs = 20;
constexpr char kSocketName[] = "wayland-tesmo";
constexpr char kDisplayConfig[] = "org.gnome.Mutter.DisplayConfig";
constexpr char kRemoteDesktop[] = "org.gnome.Mutter.RemoteDesktop";
constexpr char kScreenCast[] = "org.gnome.Mutter.ScreenCast";
constexpr char kShell[] = "org.gnome.Shell";
// The button code of the left button (BTN_LEFT).
constexpr int kLeftButton = 0x110;
// Where nothing tells when the pointer's focus has followed a motion, the
// pause before the press (on a quiet machine; see click()).
constexpr int kPointerSettleMs = 150;
// Shift_L.
constexpr uint32_t kShiftKey = 0xffe1;
constexpr uint32_t kEscapeKey = 0xff1b;
// GNOME Shell ignores a request to leave its overview while the overview
// is still coming in: the request again after this long.
constexpr int kOverviewRetryMs = 1000;
// The screen cast without the pointer: its picture is the output's alone.
constexpr uint32_t kCursorHidden = 0;
// The node of gst-launch's source, which like the monitor's stream (named
// after the compositor's program) nothing links without a session manager.
// PipeWire names the ports differently from version to version ("out_0" in
// 0.3, "output_1" in 1.4).
constexpr char kGrabberNode[] = "gst-launch-1.0:";

constexpr int kStopGraceMs = 5000;

QByteArray Run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
               int* status = nullptr)
{
    return session::Run(program, arguments, env, status, kCommandTimeoutMs);
}

// The first port of the node in pw-link's list of ports, one a line.
QString PortOf(const QByteArray& ports, const QByteArray& node)
{
    for (const QByteArray& line : ports.split('\n')) {
        if (line.startsWith(node))
            return QString::fromLatin1(line.trimmed());
    }
    return {};
}

QString ProgramOf(MutterSession::Binary binary)
{
    return binary == MutterSession::Binary::GnomeShell ? QStringLiteral("gnome-shell") : QStringLiteral("mutter");
}

// Whether the scale is one mutter draws without its fractional scaling.
bool WholeScale(double scale)
{
    return scale == std::round(scale);
}

QString LogTail(const QString& path)
{
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(log.readAll().right(2000));
}

// Whether GNOME Shell has shown its overview, from its signal: the overview
// hides itself again at once when it cannot grab both pointer and keyboard,
// which the headless seat has only once the remote-desktop session has used
// them, and that may be before anyone asked.
class OverviewWatch : public QObject {
    Q_OBJECT

public:
    bool shown = false;

public slots:
    void changed(const QString& /*interface*/, const QVariantMap& properties, const QStringList& /*invalidated*/)
    {
        if (properties.value(QStringLiteral("OverviewActive")).toBool())
            shown = true;
    }
};

// Takes the PipeWire node of the monitor's stream from mutter's signal.
class NodeWatch : public QObject {
    Q_OBJECT

public:
    uint32_t node = 0;

signals:
    void announced();

public slots:
    void added(uint id)
    {
        node = id;
        emit announced();
    }
};

} // namespace

MutterSession::MutterSession(QString directory, QSize mode, double scale, Binary binary)
    : directory_(std::move(directory)), mode_(mode), scale_(scale), binary_(binary)
{
}

MutterSession::~MutterSession()
{
    if (!remoteDesktop_.isEmpty())
        call(remoteDesktop_, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), QStringLiteral("Stop"), {});
    if (connection_.isConnected())
        QDBusConnection::disconnectFromBus(connection_.name());
    session::Stop(mutter_.get(), kStopGraceMs);
    session::Stop(pipewire_.get(), kStopGraceMs);
}

QString MutterSession::socket() const
{
    return QDir(directory_).filePath(QLatin1String(kSocketName));
}

QProcessEnvironment MutterSession::environment() const
{
    // Nothing of the test's own session leaks in: no display, no bus, no
    // settings.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), directory_);
    env.insert(QStringLiteral("HOME"), directory_);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(directory_).filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    if (!bus_.address().isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    if (!systemBus_.address().isEmpty())
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus_.address());
    return env;
}

QString MutterSession::start(const QProcessEnvironment& clients)
{
    for (QString (MutterSession::*step)() :
         {&MutterSession::startBus, &MutterSession::startPipeWire, &MutterSession::startMutter,
          &MutterSession::applyScale, &MutterSession::openRemoteDesktop, &MutterSession::leaveOverview}) {
        if (QString error = (this->*step)(); !error.isEmpty())
            return error;
    }
    // Listening is not yet serving: its globals once.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        int status = -1;
        Run(QStringLiteral("wayland-info"), {}, clients, &status);
        if (status == 0)
            return {};
        QThread::msleep(50);
    }
    return QStringLiteral("%1 serves no Wayland clients: %2")
        .arg(ProgramOf(binary_), LogTail(directory_ + "/compositor.log"));
}

QString MutterSession::startBus()
{
    // GNOME Shell asks logind on the system bus for its session wherever
    // systemd keeps seats, and gives up at start without a system bus; an
    // empty one of its own also keeps it off the machine's services.
    if (binary_ == Binary::GnomeShell) {
        if (QString error = systemBus_.start(environment(), kStartTimeoutMs); !error.isEmpty())
            return error;
    }
    if (QString error = bus_.start(environment(), kStartTimeoutMs); !error.isEmpty())
        return error;
    connection_ = QDBusConnection::connectToBus(bus_.address(), QStringLiteral("tesmo-mutter-%1").arg(quintptr(this)));
    if (!connection_.isConnected())
        return QStringLiteral("cannot connect to mutter's session bus");
    // Watched before the shell starts, which may show its overview and hide
    // it again before it is first asked.
    if (binary_ == Binary::GnomeShell) {
        auto watch = std::make_unique<OverviewWatch>();
        if (!connection_.connect(QString(), QStringLiteral("/org/gnome/Shell"),
                                 QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                                 watch.get(), SLOT(changed(QString, QVariantMap, QStringList))))
            return QStringLiteral("cannot watch gnome-shell's overview");
        overviewWatch_ = std::move(watch);
    }
    return {};
}

QString MutterSession::startPipeWire()
{
    pipewire_ = std::make_unique<QProcess>();
    pipewire_->setProcessEnvironment(environment());
    pipewire_->setProcessChannelMode(QProcess::MergedChannels);
    pipewire_->setStandardOutputFile(QDir(directory_).filePath(QStringLiteral("pipewire.log")));
    pipewire_->start(QStringLiteral("pipewire"), {});
    if (!pipewire_->waitForStarted(kStartTimeoutMs))
        return QStringLiteral("pipewire did not start: %1").arg(pipewire_->errorString());
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!QFile::exists(QDir(directory_).filePath(QStringLiteral("pipewire-0"))) && !deadline.hasExpired())
        QThread::msleep(kPollMs);
    return deadline.hasExpired() ? QStringLiteral("pipewire opened no socket") : QString();
}

QString MutterSession::writeSettings() const
{
    QByteArray settings;
    // Fractional scales need mutter's experimental feature.
    if (!WholeScale(scale_))
        settings += "[org/gnome/mutter]\nexperimental-features=['scale-monitor-framebuffer']\n";
    // GNOME Shell: the dialog is found by its white pixels, so the
    // background is its plain blue, not a picture (which might have white in
    // it, and whose WebP loader gnome-shell does not pull in). The shell
    // greets every start with notices (a session as root, no lock screen
    // without GDM) whose banners would lie over the output for as long as
    // no one moves, and a user might be offered a tour: none of them.
    if (binary_ == Binary::GnomeShell)
        settings += "[org/gnome/desktop/background]\npicture-options='none'\n"
                    "[org/gnome/desktop/notifications]\nshow-banners=false\n"
                    "[org/gnome/shell]\nwelcome-dialog-last-shown-version='999'\n";
    if (settings.isEmpty())
        return {};
    // In the test's own configuration folder.
    const QString folder = QDir(directory_).filePath(QStringLiteral("config/glib-2.0/settings"));
    QDir().mkpath(folder);
    QFile keyfile(QDir(folder).filePath(QStringLiteral("keyfile")));
    if (!keyfile.open(QIODevice::WriteOnly) || keyfile.write(settings) != settings.size())
        return QStringLiteral("cannot write %1's settings").arg(ProgramOf(binary_));
    return {};
}

QString MutterSession::startMutter()
{
    if (QString error = writeSettings(); !error.isEmpty())
        return error;
    // "mutter 48.7", "GNOME Shell 43.9": a shell runs on the mutter of its
    // own version.
    const QString program = ProgramOf(binary_);
    const QByteArray version = Run(program, {QStringLiteral("--version")}, environment());
    major_ = version.simplified().split(' ').last().split('.').value(0).toInt();
    mutter_ = std::make_unique<QProcess>();
    mutter_->setProcessEnvironment(environment());
    mutter_->setProcessChannelMode(QProcess::MergedChannels);
    mutter_->setStandardOutputFile(QDir(directory_).filePath(QStringLiteral("compositor.log")));
    mutter_->start(program,
                   {QStringLiteral("--wayland"), QStringLiteral("--headless"), QStringLiteral("--no-x11"),
                    QStringLiteral("--virtual-monitor"), QStringLiteral("%1x%2").arg(mode_.width()).arg(mode_.height()),
                    QStringLiteral("--wayland-display=%1").arg(QLatin1String(kSocketName))});
    if (!mutter_->waitForStarted(kStartTimeoutMs))
        return QStringLiteral("%1 did not start: %2").arg(program, mutter_->errorString());
    // Its display configuration comes up with its monitor; GNOME Shell
    // offers remote desktops and screen casts a moment later.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired() && mutter_->state() == QProcess::Running) {
        const auto registered = [&](const char* name) {
            return connection_.interface()->isServiceRegistered(QLatin1String(name)).value();
        };
        if (registered(kDisplayConfig) && registered(kRemoteDesktop) && registered(kScreenCast))
            return {};
        QThread::msleep(50);
    }
    return QStringLiteral("%1 did not come up: %2").arg(program, LogTail(directory_ + "/compositor.log"));
}

QString MutterSession::applyScale()
{
    if (scale_ == 1.0)
        return {};
    // busctl speaks the configuration's nested signature directly.
    const QStringList bus{QStringLiteral("--address=%1").arg(bus_.address()),
                          QStringLiteral("--json=short"),
                          QStringLiteral("call"),
                          QLatin1String(kDisplayConfig),
                          QStringLiteral("/org/gnome/Mutter/DisplayConfig"),
                          QLatin1String(kDisplayConfig)};
    int status = -1;
    const QJsonArray state =
        QJsonDocument::fromJson(
            Run(QStringLiteral("busctl"), bus + QStringList{QStringLiteral("GetCurrentState")}, environment(), &status))
            .object()
            .value(QLatin1String("data"))
            .toArray();
    const QJsonArray monitor = state.at(1).toArray().at(0).toArray();
    const QString connector = monitor.at(0).toArray().at(0).toString();
    QString modeId;
    double scale = 0;
    for (const auto& m : monitor.at(1).toArray()) {
        const QJsonArray mode = m.toArray();
        if (!mode.at(6).toObject().value(QLatin1String("is-current")).toObject().value(QLatin1String("data")).toBool())
            continue;
        modeId = mode.at(0).toString();
        // The listed scale nearest the one asked for: mutter takes only
        // scales that give a whole number of logical pixels.
        for (const auto& offered : mode.at(5).toArray()) {
            if (std::abs(offered.toDouble() - scale_) < std::abs(scale - scale_))
                scale = offered.toDouble();
        }
    }
    if (status != 0 || connector.isEmpty() || modeId.isEmpty() || std::abs(scale - scale_) > 0.01)
        return QStringLiteral("mutter offers no scale %1 for %2").arg(scale_).arg(connector);
    // 1: temporary, which mutter applies without asking for confirmation.
    Run(QStringLiteral("busctl"),
        bus + QStringList{QStringLiteral("ApplyMonitorsConfig"), QStringLiteral("uua(iiduba(ssa{sv}))a{sv}"),
                          QString::number(state.at(0).toInt()), QStringLiteral("1"), QStringLiteral("1"),
                          QStringLiteral("0"), QStringLiteral("0"), QString::number(scale, 'g', 17),
                          QStringLiteral("0"), QStringLiteral("true"), QStringLiteral("1"), connector, modeId,
                          QStringLiteral("0"), QStringLiteral("0")},
        environment(), &status);
    return status == 0 ? QString() : QStringLiteral("mutter refused scale %1").arg(scale);
}

QString MutterSession::call(const QString& path, const QString& interface, const QString& method,
                            const QVariantList& arguments) const
{
    const QString service =
        interface.startsWith(QLatin1String(kScreenCast)) ? QLatin1String(kScreenCast) : QLatin1String(kRemoteDesktop);
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = connection_.call(message, QDBus::Block, kCommandTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return QStringLiteral("%1: %2").arg(method, reply.errorMessage());
    return {};
}

QString MutterSession::openRemoteDesktop()
{
    // A remote-desktop session with the monitor's screen cast linked to it:
    // the pointer then goes to points of the cast, in device pixels.
    const QDBusReply<QDBusObjectPath> session = connection_.call(
        QDBusMessage::createMethodCall(QLatin1String(kRemoteDesktop), QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                       QLatin1String(kRemoteDesktop), QStringLiteral("CreateSession")),
        QDBus::Block, kCommandTimeoutMs);
    if (!session.isValid())
        return QStringLiteral("no remote-desktop session: %1").arg(session.error().message());
    remoteDesktop_ = session.value().path();
    QDBusMessage getId =
        QDBusMessage::createMethodCall(QLatin1String(kRemoteDesktop), remoteDesktop_,
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    getId.setArguments({QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), QStringLiteral("SessionId")});
    const QDBusReply<QDBusVariant> sessionId = connection_.call(getId, QDBus::Block, kCommandTimeoutMs);
    if (!sessionId.isValid())
        return QStringLiteral("no remote-desktop session id: %1").arg(sessionId.error().message());

    QDBusMessage create =
        QDBusMessage::createMethodCall(QLatin1String(kScreenCast), QStringLiteral("/org/gnome/Mutter/ScreenCast"),
                                       QLatin1String(kScreenCast), QStringLiteral("CreateSession"));
    create.setArguments(
        {QVariantMap{{QStringLiteral("remote-desktop-session-id"), sessionId.value().variant().toString()}}});
    const QDBusReply<QDBusObjectPath> cast = connection_.call(create, QDBus::Block, kCommandTimeoutMs);
    if (!cast.isValid())
        return QStringLiteral("no screen-cast session: %1").arg(cast.error().message());
    QDBusMessage record = QDBusMessage::createMethodCall(QLatin1String(kScreenCast), cast.value().path(),
                                                         QStringLiteral("org.gnome.Mutter.ScreenCast.Session"),
                                                         QStringLiteral("RecordMonitor"));
    record.setArguments({QString(), QVariantMap{{QStringLiteral("cursor-mode"), QVariant::fromValue(kCursorHidden)}}});
    const QDBusReply<QDBusObjectPath> stream = connection_.call(record, QDBus::Block, kCommandTimeoutMs);
    if (!stream.isValid())
        return QStringLiteral("no monitor stream: %1").arg(stream.error().message());
    stream_ = stream.value().path();

    // The stream's PipeWire node is announced once the session runs.
    NodeWatch watch;
    if (!connection_.connect(QLatin1String(kScreenCast), stream_, QStringLiteral("org.gnome.Mutter.ScreenCast.Stream"),
                             QStringLiteral("PipeWireStreamAdded"), &watch, SLOT(added(uint))))
        return QStringLiteral("cannot watch the monitor stream");
    if (QString error =
            call(remoteDesktop_, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), QStringLiteral("Start"), {});
        !error.isEmpty())
        return error;
    QEventLoop loop;
    QObject::connect(&watch, &NodeWatch::announced, &loop, &QEventLoop::quit);
    QTimer::singleShot(kStartTimeoutMs, &loop, &QEventLoop::quit);
    if (!watch.node)
        loop.exec();
    node_ = watch.node;
    if (!node_)
        return QStringLiteral("mutter announced no PipeWire node for the monitor");
    // The seat has a keyboard only from the session's first key on, and a
    // client's keyboard misses that key: one that changes nothing, before
    // any client runs. mutter 48 likewise adds the pointer at its first
    // move, and a client that binds it then misses the buttons that follow:
    // a move before any client, to where no test clicks (so that every click
    // is a move too) and away from GNOME Shell's corner, which opens its
    // overview.
    if (QString error = key(kShiftKey); !error.isEmpty())
        return error;
    return call(remoteDesktop_, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                QStringLiteral("NotifyPointerMotionAbsolute"), {stream_, mode_.width() / 4.0, mode_.height() / 4.0});
}

std::optional<bool> MutterSession::overviewShown() const
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(QLatin1String(kShell), QStringLiteral("/org/gnome/Shell"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({QLatin1String(kShell), QStringLiteral("OverviewActive")});
    const QDBusReply<QDBusVariant> shown = connection_.call(get, QDBus::Block, kCommandTimeoutMs);
    if (!shown.isValid())
        return std::nullopt;
    return shown.value().variant().toBool();
}

QString MutterSession::leaveOverview()
{
    if (binary_ != Binary::GnomeShell)
        return {};
    // GNOME Shell comes up in its overview, which hides every window until
    // it is left: a user presses Escape. Where the remote-desktop keys miss
    // (takesInput), the shell's own property.
    const auto* watch = static_cast<const OverviewWatch*>(overviewWatch_.get());
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!watch->shown && overviewShown() != true) {
        // On a heavily loaded machine GNOME Shell 43 twice did not show it
        // within the bound; if it then says it is not shown, there is
        // nothing to leave.
        if (deadline.hasExpired() && mutter_->state() == QProcess::Running && overviewShown() == false)
            break;
        if (deadline.hasExpired() || mutter_->state() != QProcess::Running)
            return QStringLiteral("gnome-shell never showed its overview: %1")
                .arg(LogTail(directory_ + "/compositor.log"));
        QThread::msleep(kPollMs);
        QCoreApplication::processEvents();
    }
    QDeadlineTimer again;
    while (overviewShown() != false) {
        if (deadline.hasExpired())
            return QStringLiteral("gnome-shell stays in its overview");
        if (again.hasExpired()) {
            QString error;
            if (takesInput()) {
                error = key(kEscapeKey);
            } else {
                QDBusMessage set = QDBusMessage::createMethodCall(
                    QLatin1String(kShell), QStringLiteral("/org/gnome/Shell"),
                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
                set.setArguments({QLatin1String(kShell), QStringLiteral("OverviewActive"),
                                  QVariant::fromValue(QDBusVariant(false))});
                const QDBusMessage reply = connection_.call(set, QDBus::Block, kCommandTimeoutMs);
                if (reply.type() == QDBusMessage::ErrorMessage)
                    error = reply.errorMessage();
            }
            if (!error.isEmpty())
                return QStringLiteral("cannot leave gnome-shell's overview: %1").arg(error);
            again = QDeadlineTimer(kOverviewRetryMs);
        }
        QThread::msleep(kPollMs);
    }
    return {};
}

QSize MutterSession::logicalSize() const
{
    return QSize(static_cast<int>(std::lround(mode_.width() / scale_)),
                 static_cast<int>(std::lround(mode_.height() / scale_)));
}

QImage MutterSession::grab() const
{
    // One frame of the stream as PNG, once a source is linked to it.
    QProcess grabber;
    QProcessEnvironment env = environment();
    const QByteArray stream = ProgramOf(binary_).toLatin1() + ':';
    grabber.setProcessEnvironment(env);
    grabber.start(QStringLiteral("gst-launch-1.0"),
                  {QStringLiteral("-q"), QStringLiteral("pipewiresrc"), QStringLiteral("path=%1").arg(node_),
                   QStringLiteral("num-buffers=1"), QStringLiteral("!"), QStringLiteral("videoconvert"),
                   QStringLiteral("!"), QStringLiteral("video/x-raw,format=RGB"), QStringLiteral("!"),
                   QStringLiteral("pngenc"), QStringLiteral("!"), QStringLiteral("fdsink"), QStringLiteral("fd=1")});
    if (!grabber.waitForStarted(kCommandTimeoutMs))
        return {};
    const QDeadlineTimer deadline(kCommandTimeoutMs);
    int status = -1;
    while (status != 0 && !deadline.hasExpired() && grabber.state() == QProcess::Running) {
        const QString output = PortOf(Run(QStringLiteral("pw-link"), {QStringLiteral("-o")}, env), stream);
        const QString input = PortOf(Run(QStringLiteral("pw-link"), {QStringLiteral("-i")}, env), kGrabberNode);
        if (!output.isEmpty() && !input.isEmpty())
            Run(QStringLiteral("pw-link"), {output, input}, env, &status);
        if (status != 0)
            QThread::msleep(kPollMs);
    }
    if (!grabber.waitForFinished(kCommandTimeoutMs)) {
        grabber.kill();
        grabber.waitForFinished(1000);
        return {};
    }
    return QImage::fromData(grabber.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

QString MutterSession::click(QPoint device, const std::function<bool()>& pointerArrived) const
{
    const QString session = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
    // The middle of the device pixel.
    if (QString error = call(remoteDesktop_, session, QStringLiteral("NotifyPointerMotionAbsolute"),
                             {stream_, device.x() + 0.5, device.y() + 0.5});
        !error.isEmpty())
        return error;
    if (pointerArrived)
        pointerArrived();
    else
        QThread::msleep(kPointerSettleMs);
    for (const bool pressed : {true, false}) {
        if (QString error =
                call(remoteDesktop_, session, QStringLiteral("NotifyPointerButton"), {kLeftButton, pressed});
            !error.isEmpty())
            return error;
    }
    return {};
}

QString MutterSession::key(uint32_t keysym) const
{
    const QString session = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
    for (const bool pressed : {true, false}) {
        if (QString error = call(remoteDesktop_, session, QStringLiteral("NotifyKeyboardKeysym"),
                                 {QVariant::fromValue(keysym), pressed});
            !error.isEmpty())
            return error;
    }
    return {};
}

qint64 MutterSession::compositorPid() const
{
    return mutter_ ? mutter_->processId() : 0;
}

#include "mutter_session.moc"
