// SPDX-License-Identifier: MIT
#include "x_session.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <utility>

namespace {

constexpr int kStartTimeoutMs = 15000;
// GNOME's and KDE's window managers take their time on a loaded machine;
// AfterStep loads its menus' icons at its first start in a home, a minute and
// a half of a busy machine's time.
constexpr int kDesktopTimeoutMs = 180000;
constexpr int kStopGraceMs = 3000;
// Display numbers are drawn from a wide range rather than taken lowest free
// first: a client a desktop restarts after its session ended (KDE's crash
// handler brings kwin back with the old DISPLAY) must not find the next
// session's server there. A number some other server holds is drawn again.
constexpr int kFirstDisplay = 100;
constexpr int kLastDisplay = 30000;
constexpr int kDisplayDraws = 8;
// How long a window manager holds the root's redirect without naming itself
// (EWMH) before it is taken as ready.
constexpr int kNamelessWindowManagerMs = 3000;
constexpr auto kXSessions = "/usr/share/xsessions/";
// Where a desktop's name or session comes from: the session, never the
// environment the tests were started in.
constexpr const char* kSessionVariables[] = {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                                             "XDG_SESSION_TYPE",    "GDMSESSION",          "KDE_FULL_SESSION"};

} // namespace

XSession::XSession(Options options) : options_(std::move(options)) {}

XSession::XSession(Options options, QString xorgConfig)
    : options_(std::move(options)), xorgConfig_(std::move(xorgConfig))
{
}

XSession::~XSession()
{
    session::Stop(panel_.get(), kStopGraceMs);
    session::Stop(windowManager_.get(), kStopGraceMs);
    // The bus goes with its member, after the desktop that used it.
    session::Stop(server_.get(), kStopGraceMs);
}

QString XSession::start()
{
    if (!runtimeDir_.isValid())
        return QStringLiteral("no temporary directory for XDG_RUNTIME_DIR");
    if (QString error = readSessionIdentity(); !error.isEmpty())
        return error;
    if (QString error = startServer(); !error.isEmpty())
        return error;

    if (!options_.windowManager)
        return {};
    const Desktop& desktop = options_.desktop;
    if (desktop.sessionBus) {
        // Services the bus starts on demand (kwin's kglobalaccel) need the display.
        QString error = sessionBus_.start(environment(), kStartTimeoutMs);
        if (!error.isEmpty())
            return error;
    }
    QStringList windowManager = desktop.windowManager;
    const QString ready = runtimeDir_.filePath(QStringLiteral("window-manager-ready"));
    // openbox sets _NET_SUPPORTING_WM_CHECK before it has finished starting,
    // and a window that asks to be mapped in between is never managed: it
    // stays unmapped (seen under load, about one start in eight). Its
    // --startup command runs once it is ready.
    const bool isOpenbox = windowManager.first() == QLatin1String("openbox");
    const bool signalsReady = isOpenbox || desktop.signalsReady;
    if (isOpenbox)
        windowManager << QStringLiteral("--startup") << QStringLiteral("touch %1").arg(ready);
    windowManager_ = startClient(windowManager);
    if (!windowManager_->waitForStarted(kStartTimeoutMs) || !waitForWindowManager(kDesktopTimeoutMs) ||
        (signalsReady && !waitForFile(ready, kDesktopTimeoutMs)))
        return QStringLiteral("%1 did not come up on %2: %3")
            .arg(desktop.windowManager.first(), display_, logTail(desktop.windowManager.first()));
    if (!desktop.panel.isEmpty()) {
        panel_ = startClient(desktop.panel);
        if (!panel_->waitForStarted(kStartTimeoutMs))
            return QStringLiteral("%1 did not start").arg(desktop.panel.first());
    }
    if (!desktop.panelClass.isEmpty() && !waitForPanel(kDesktopTimeoutMs))
        return QStringLiteral("no %1 window came up on %2").arg(desktop.panelClass, display_);
    return {};
}

QString XSession::startServer()
{
    QString error;
    for (int draw = 0; draw < kDisplayDraws; ++draw) {
        const int number = int(QRandomGenerator::global()->bounded(kFirstDisplay, kLastDisplay));
        server_ = std::make_unique<QProcess>();
        server_->setProcessChannelMode(QProcess::SeparateChannels);
        QStringList command = serverCommand(number);
        const QString program = command.takeFirst();
        server_->start(program, command);
        if (!server_->waitForStarted(kStartTimeoutMs))
            return QStringLiteral("%1 did not start: %2").arg(program, server_->errorString());
        // With -displayfd the server writes the number once it listens.
        const QByteArray written = session::ReadLine(*server_, kStartTimeoutMs);
        if (written == QByteArray::number(number)) {
            display_ = QLatin1Char(':') + QString::fromLatin1(written);
            return {};
        }
        error = QStringLiteral("%1 did not come up on :%2: %3")
                    .arg(program)
                    .arg(number)
                    .arg(QString::fromLocal8Bit(server_->readAllStandardError().right(2000)));
        // Only a server that went away (the number was taken) is tried again.
        if (server_->state() != QProcess::NotRunning && !server_->waitForFinished(kStopGraceMs))
            return error;
    }
    return error;
}

QString XSession::logPath(const QString& program) const
{
    // A desktop started by a script of the tests is named by its full path.
    return runtimeDir_.filePath(QFileInfo(program).fileName() + QStringLiteral(".log"));
}

QString XSession::logTail(const QString& program) const
{
    QFile log(logPath(program));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("no log");
    return QString::fromLocal8Bit(log.readAll().right(2000));
}

std::unique_ptr<QProcess> XSession::startClient(const QStringList& command) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // What desktops say on the way is no part of any test.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(logPath(command.first()));
    process->start(command.first(), command.mid(1));
    return process;
}

QStringList XSession::serverCommand(int display) const
{
    // -displayfd 1: the server writes the display's number on stdout once it is ready.
    const QStringList common = {QLatin1Char(':') + QString::number(display),
                                QStringLiteral("-displayfd"),
                                QStringLiteral("1"),
                                QStringLiteral("-nolisten"),
                                QStringLiteral("tcp"),
                                QStringLiteral("-noreset")};
    if (!xorgConfig_.isEmpty()) {
        return QStringList{QStringLiteral("Xorg"),
                           QStringLiteral("-config"),
                           xorgConfig_,
                           QStringLiteral("-novtswitch"),
                           QStringLiteral("-sharevts"),
                           QStringLiteral("-logfile"),
                           runtimeDir_.filePath(QStringLiteral("xorg.log"))} +
               common;
    }
    const QString screen = QStringLiteral("%1x%2x24").arg(options_.size.width()).arg(options_.size.height());
    // Xvfb's own resolution is 100 dpi, which MATE's settings daemon hands
    // on as Xft.dpi and Qt then scales every window by: a 96-dpi monitor.
    return QStringList{QStringLiteral("Xvfb"), QStringLiteral("-screen"), QStringLiteral("0"), screen,
                       QStringLiteral("-dpi"), QStringLiteral("96")} +
           options_.serverArguments + common;
}

bool XSession::waitForWindowManager(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    QElapsedTimer redirected;
    while (!deadline.hasExpired()) {
        int status = -1;
        const QByteArray out = run(QStringLiteral("xprop"),
                                   {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, &status);
        if (status == 0 && out.contains("window id"))
            return true;
        // Most window managers take the redirect first and name themselves
        // once ready: only one that stays nameless counts by the redirect.
        if (!rootIsRedirected())
            redirected.invalidate();
        else if (!redirected.isValid())
            redirected.start();
        else if (redirected.hasExpired(kNamelessWindowManagerMs))
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool XSession::rootIsRedirected() const
{
    // A window manager without EWMH (xmonad's stock configuration) names
    // itself nowhere; that some client redirects the root's children shows
    // it is there, and asking for the union of all clients' event masks
    // takes the redirect from no one.
    const QByteArray name = display_.toLatin1();
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(name.constData(), nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
        xcb_get_window_attributes_reply(connection.get(), xcb_get_window_attributes(connection.get(), screen->root),
                                        nullptr),
        &std::free);
    return reply && (reply->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
}

bool XSession::waitForFile(const QString& path, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!QFile::exists(path)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

bool XSession::waitForPanel(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        int status = -1;
        const QByteArray out = run(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--class"), options_.desktop.panelClass},
                                   &status);
        if (status == 0 && !out.trimmed().isEmpty())
            return true;
        QThread::msleep(100);
    }
    return false;
}

// As display managers do it: the desktop names of the session's file,
// joined with colons, and the file's name as the session's.
QString XSession::readSessionIdentity()
{
    const QStringList& names = options_.desktop.sessions;
    if (names.isEmpty())
        return {};
    const auto found = std::find_if(names.begin(), names.end(), [](const QString& name) {
        return QFileInfo::exists(QLatin1String(kXSessions) + name + QStringLiteral(".desktop"));
    });
    if (found == names.end())
        return QStringLiteral("no X session %1 in %2")
            .arg(names.join(QStringLiteral(" or ")), QLatin1String(kXSessions));
    const QString& name = *found;
    QFile file(QLatin1String(kXSessions) + name + QStringLiteral(".desktop"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the X session %1: %2").arg(name, file.errorString());
    sessionIdentity_ = {{QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11")},
                        {QStringLiteral("DESKTOP_SESSION"), name},
                        {QStringLiteral("XDG_SESSION_DESKTOP"), name}};
    constexpr QByteArrayView kNamesKey = "DesktopNames=";
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(kNamesKey)) {
            const QStringList names =
                QString::fromUtf8(line.mid(kNamesKey.size()).trimmed()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            sessionIdentity_.append({QStringLiteral("XDG_CURRENT_DESKTOP"), names.join(QLatin1Char(':'))});
            break;
        }
    }
    return {};
}

QProcessEnvironment XSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : kSessionVariables)
        env.remove(QLatin1String(variable));
    for (const auto& [variable, value] : sessionIdentity_)
        env.insert(variable, value);
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir_.path());
    // afterstep's sockets and plasma's decoration caches go to TMPDIR, and
    // were left in /tmp after every row.
    env.insert(QStringLiteral("TMPDIR"), runtimeDir_.path());
    if (options_.desktop.ownHome) {
        env.insert(QStringLiteral("HOME"), runtimeDir_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), runtimeDir_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), runtimeDir_.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), runtimeDir_.filePath(QStringLiteral("data")));
    }
    if (!sessionBus_.address().isEmpty()) {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus_.address());
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    }
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    return env;
}

QByteArray XSession::run(const QString& program, const QStringList& arguments, int* status, int timeoutMs) const
{
    return session::Run(program, arguments, environment(), status, timeoutMs);
}

QImage XSession::grabScreen() const
{
    // Straight from the server: ImageMagick's import took from a third of a
    // second (encoding the PNG) up to five seconds under mutter.
    const QByteArray name = display_.toLatin1();
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(name.constData(), nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    const auto cookie = xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                      screen->width_in_pixels, screen->height_in_pixels, ~0U);
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(connection.get(), cookie, nullptr), &std::free);
    // Depth 24 in 32-bit pixels, blue in the lowest byte: Qt's RGB32 once the
    // unused top byte is set.
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    if (!reply || reply->depth != 24 ||
        xcb_get_image_data_length(reply.get()) != static_cast<int>(sizeof(QRgb)) * width * height)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    const auto* pixels = reinterpret_cast<const QRgb*>(xcb_get_image_data(reply.get()));
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = pixels[y * width + x] | 0xFF000000U;
    }
    return image;
}

bool XSession::waitForScreen(const QImage& expected, int timeoutMs, QImage* last) const
{
    return session::WaitForScreen([this] { return grabScreen(); }, expected, timeoutMs, last);
}

std::unique_ptr<QProcess> XSession::launch(const QString& program, const QStringList& arguments,
                                           const QProcessEnvironment& extra) const
{
    return session::Launch(environment(), program, arguments, extra, kStartTimeoutMs);
}

QStringList XSession::visibleWindows(qint64 pid, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        int status = -1;
        const QByteArray out = run(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)},
            &status);
        QStringList ids = QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!ids.isEmpty())
            return ids;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return {};
}

void XSession::killServer()
{
    if (server_ && server_->state() != QProcess::NotRunning) {
        server_->kill();
        server_->waitForFinished(3000);
    }
}
