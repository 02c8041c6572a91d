// SPDX-License-Identifier: MIT
#include "wayland_session.h"

#include "mutter_session.h"
#include "x_session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QtDBus>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <csignal>
#include <set>
#include <utility>
#include <vector>

namespace {

// The cursor theme of clients under a compositor whose seat has a pointer
// that no test moves away from the picture (weston's fake seat, at 100,100):
// X servers leave the pointer out of their screenshots, sway hides it and
// mutter's screen cast leaves it out; here its cursors are transparent.
constexpr char kBlankCursorTheme[] = "tesmo-blank";

// An Xcursor file of one transparent pixel (the format of libXcursor and
// libwayland-cursor: a header, a table of contents, one image chunk; all
// little-endian 32-bit words).
QByteArray BlankCursor()
{
    constexpr quint32 kImageType = 0xfffd0002;
    constexpr quint32 kNominalSize = 24;
    // The positions follow from the sizes: the chunk starts at byte 28, after 16 bytes of header
    // and one entry of 12. Its own header is nine words, 36 bytes, and then comes the single
    // pixel. Adding an entry or a field means changing these numbers too.
    const quint32 words[] = {
        0x72756358,   // the header: "Xcur",
        16,           // its size,
        0x10000,      // the version,
        1,            // one entry in the table of contents:
        kImageType,   // its type,
        kNominalSize, // size
        28,           // and position;
        36,           // the image chunk: its header's size,
        kImageType,   // type,
        kNominalSize, // size,
        1,            // version,
        1,            // width,
        1,            // height,
        0,            // hot spot x
        0,            // and y,
        0,            // delay,
        0,            // the pixel, ARGB
    };
    QByteArray file;
    // Written byte by byte, lowest first, so the file is the same on any host: 0x10000 becomes 00
    // 00 01 00.
    for (const quint32 word : words)
        for (int shift = 0; shift < 32; shift += 8)
            file.append(char((word >> shift) & 0xff));
    return file;
}

// The theme's cursors under the names Qt asks for its arrow and its others.
bool WriteBlankCursorTheme(const QString& iconsDir)
{
    const QString cursors = iconsDir + QLatin1Char('/') + QLatin1String(kBlankCursorTheme) + QStringLiteral("/cursors");
    // Makes the missing parent folders as well and succeeds if they already exist.
    if (!QDir().mkpath(cursors))
        return false;
    for (const char* name : {"default", "left_ptr", "arrow", "top_left_arrow", "left_arrow", "pointer", "hand2", "text",
                             "xterm", "wait", "watch", "progress", "left_ptr_watch"}) {
        QFile file(cursors + QLatin1Char('/') + QLatin1String(name));
        // Each name gets a complete file of its own. The first failure ends the work and leaves
        // the files written so far, which go with the client directory.
        if (!file.open(QIODevice::WriteOnly) || file.write(BlankCursor()) < 0)
            return false;
    }
    return true;
}

// Applies to each wait by itself, not to a whole start, which may go through several of them.
constexpr int kStartTimeoutMs = 30000;
constexpr int kCommandTimeoutMs = 15000;
// Used in two places that must agree: asCompositorUser switches to this account, and start() gives
// it the runtime directory.
constexpr char kCompositorUser[] = "nobody";
constexpr int kHidePointerAfterMs = 50;

// How long kwin may take to take its first screenshot.
constexpr int kScreenshotProbeMs = 5000;
// Granted to each process the destructor stops, one after another.
constexpr int kStopGraceMs = 5000;

QByteArray Run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
               int* status = nullptr, const QString& directory = {})
{
    // Puts the same time limit on the commands run through here, so a compositor that hangs fails
    // a test instead of blocking it.
    return session::Run(program, arguments, env, status, kCommandTimeoutMs, directory);
}

QRect RectOf(const QJsonValue& value)
{
    // Missing or non-numeric fields read as 0, so a value that is no rectangle at all gives an
    // empty one.
    const QJsonObject r = value.toObject();
    return {r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
            r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt()};
}

// Every window of sway's tree that belongs to a client, tiled or floating.
void CollectWindows(const QJsonObject& node, std::vector<WaylandSession::Window>& windows)
{
    // Outputs, workspaces and plain containers have no pid and are merely walked through; a window
    // on a hidden workspace is left out by "visible".
    if (node.contains(QLatin1String("pid")) && node.value(QLatin1String("visible")).toBool()) {
        // window_rect is relative to rect and leaves out the borders: rect at (100, 50) with
        // window_rect at (2, 20) puts the content at (102, 70).
        const QRect rect = RectOf(node.value(QLatin1String("rect")));
        const QRect inner = RectOf(node.value(QLatin1String("window_rect")));
        windows.push_back({QRect(rect.topLeft() + inner.topLeft(), inner.size()),
                           node.value(QLatin1String("fullscreen_mode")).toInt() != 0,
                           node.value(QLatin1String("focused")).toBool(),
                           node.value(QLatin1String("name")).toString()});
    }
    // Floating windows hang in a list of their own, so both lists are followed down.
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const auto& child : node.value(QLatin1String(children)).toArray())
            CollectWindows(child.toObject(), windows);
    }
}

// The JSON objects written one after another, as swaymsg -m does.
std::vector<QJsonObject> JsonObjects(const QByteArray& text)
{
    std::vector<QJsonObject> objects;
    // Counts braces outside strings only, so a window title with a brace in it does not upset the
    // nesting.
    int depth = 0;
    bool quoted = false;
    bool escaped = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The character after a backslash is skipped whatever it is, so an escaped quote does not
        // end the string.
        if (escaped) {
            escaped = false;
        } else if (quoted) {
            escaped = c == '\\';
            quoted = c != '"';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{' && depth++ == 0) {
            start = i;
        } else if (c == '}' && depth > 0 && --depth == 0) {
            // Runs when the outermost brace closes: {"a":{}}{"b":"}"} gives two objects. An object
            // still being written has no closing brace yet and is left out, which matters when the
            // log is read while swaymsg writes to it.
            objects.push_back(QJsonDocument::fromJson(text.mid(start, i - start + 1)).object());
        }
    }
    return objects;
}

// The major version kwin_wayland --version names ("kwin 6.3.6"), or 0.
int KWinMajorVersion(const QString& binary, const QProcessEnvironment& env)
{
    const QString out = QString::fromLocal8Bit(Run(binary, {QStringLiteral("--version")}, env));
    // Takes the digits before the first dot, 6 for "kwin 6.3.6". No match captures nothing, which
    // reads as 0, and startKWin then takes the route for older versions.
    return QRegularExpression(QStringLiteral("(\\d+)\\.\\d+")).match(out).captured(1).toInt();
}

} // namespace

WaylandSession::WaylandSession(Options options) : options_(options) {}

WaylandSession::~WaylandSession()
{
    // The clients go before the compositor they are connected to. Stop accepts null, so a session
    // that never started, or started only in part, passes through here too.
    session::Stop(mapWatch_.get(), kStopGraceMs);
    if (input_) {
        // The helper's standard input is closed before it is sent SIGTERM.
        input_->closeWriteChannel();
        session::Stop(input_.get(), kStopGraceMs);
    }
    session::Stop(compositor_.get(), kStopGraceMs);
    // The bus goes with its member, after the compositor that used it; kwin's
    // X server after kwin.
    mutter_.reset();
    kwinHost_.reset();
}

QString WaylandSession::describe() const
{
    // Indexed by the enum's value, so the names must stay in the order of Compositor.
    const char* names[] = {"sway", "weston", "kwin", "mutter", "gnome-shell"};
    // The count appears for several outputs only, as in "sway 2 x 1920x1080 at 1.5".
    const QString outputs = options_.outputs > 1 ? QStringLiteral("%1 x ").arg(options_.outputs) : QString();
    return QStringLiteral("%1 %2%3x%4 at %5")
        .arg(QLatin1String(names[int(options_.compositor)]), outputs)
        .arg(options_.mode.width())
        .arg(options_.mode.height())
        .arg(options_.scale);
}

QStringList WaylandSession::asCompositorUser(const QStringList& command) const
{
    // An ordinary user cannot change accounts and has no need to, so the command stays as it is.
    if (geteuid() != 0)
        return command;
    // The command follows setpriv's own options, so callers must take the first element as the
    // program and the rest as its arguments.
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(QLatin1String(kCompositorUser)),
                       QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")} +
           command;
}

QProcessEnvironment WaylandSession::compositorEnvironment() const
{
    // Nothing of the test's own session leaks in: no display, no bus.
    QProcessEnvironment env;
    // The environment starts out empty; PATH is the one variable carried over, so that programs
    // are still found.
    env.insert(QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), compositorDir_.path());
    // HOME is the runtime directory too: settings written there, such as kwin's .config, are the
    // ones the compositor reads, and RuntimeDir recognises leftover processes by either variable.
    env.insert(QStringLiteral("HOME"), compositorDir_.path());
    return env;
}

QString WaylandSession::start()
{
    if (!compositorDir_.isValid() || !clientDir_.isValid())
        return QStringLiteral("no temporary directory");
    // These are the two that asCompositorUser runs under the other account. They must be able to
    // create their sockets in a directory that root has made, so it changes owner before they
    // start.
    if (geteuid() == 0 && (options_.compositor == Compositor::Sway || options_.compositor == Compositor::Weston)) {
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
    case Compositor::Mutter:
    case Compositor::GnomeShell:
        return startMutter();
    }
    // Reached only with a value outside the enum.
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
        // The inner block closes the file, and so flushes it, before sway is started and reads it.
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the sway configuration");
        // Positions in the layout are logical while the mode is in device pixels. At 1920x1080 and
        // scale 1.5 an output is 1280 wide, so the second one goes to x = 1280, right beside the
        // first.
        const QSize logical(static_cast<int>(std::lround(options_.mode.width() / options_.scale)),
                            static_cast<int>(std::lround(options_.mode.height() / options_.scale)));
        for (int output = 1; output <= options_.outputs; ++output)
            file.write(QStringLiteral("output HEADLESS-%1 mode %2x%3 scale %4 position %5 0\n")
                           .arg(output)
                           .arg(options_.mode.width())
                           .arg(options_.mode.height())
                           .arg(options_.scale)
                           .arg((output - 1) * logical.width())
                           .toUtf8());
        file.write(QStringLiteral("xwayland disable\n"
                                  "seat * hide_cursor %1\n")
                       .arg(kHidePointerAfterMs)
                       .toUtf8());
        // When run as root, the file belongs to root while sway runs as another user, which needs
        // read permission for others.
        file.setPermissions(file.permissions() | QFile::ReadOther);
    }
    QProcessEnvironment env = compositorEnvironment();
    // No screen, input devices or GPU are needed: wlroots makes headless outputs, does not insist
    // on libinput devices and draws with pixman in software.
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    env.insert(QStringLiteral("WLR_HEADLESS_OUTPUTS"), QString::number(options_.outputs));
    compositor_ = std::make_unique<QProcess>();
    compositor_->setProcessEnvironment(env);
    compositor_->setProcessChannelMode(QProcess::MergedChannels);
    // Both output channels end in this log, whose tail waitForSocket quotes when the compositor
    // does not come up.
    compositor_->setStandardOutputFile(compositorDir_.filePath(QStringLiteral("compositor.log")));
    QStringList command = asCompositorUser({QStringLiteral("sway"), QStringLiteral("-c"), config});
    // "setpriv" when run as root, otherwise "sway" itself.
    const QString program = command.takeFirst();
    compositor_->start(program, command);
    if (!compositor_->waitForStarted(kStartTimeoutMs))
        return QStringLiteral("sway did not start: %1").arg(compositor_->errorString());
    // Fills in socket_, which environment() hands to the swaymsg calls and to the input helper
    // below.
    QString error = waitForSocket(&socket_);
    if (!error.isEmpty())
        return error;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (swaySocket_.isEmpty() && !deadline.hasExpired()) {
        // The IPC socket is separate from the Wayland one, so it is waited for on its own. Its
        // name holds a part known only at run time, and QDir lists sockets under System, not under
        // Files.
        const QStringList found =
            QDir(compositorDir_.path()).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        if (!found.isEmpty())
            swaySocket_ = compositorDir_.filePath(found.first());
        else
            QThread::msleep(20);
    }
    if (swaySocket_.isEmpty())
        return QStringLiteral("sway opened no IPC socket");
    if (options_.outputs > 1) {
        int status = -1;
        // sway opens new windows on the focused output; with the last one focused, a window that
        // lands there was not put there merely because it is the first.
        swaymsg(
            {QStringLiteral("focus"), QStringLiteral("output"), QStringLiteral("HEADLESS-%1").arg(options_.outputs)},
            &status);
        if (status != 0)
            return QStringLiteral("sway did not focus its last output");
    }
    // Without input the session is complete here, and input() will report that there is none.
    if (!options_.input)
        return {};

    input_ = std::make_unique<QProcess>();
    input_->setProcessEnvironment(environment());
    // The helper's error text goes straight to the test's own error output, while its standard
    // output stays reserved for answers.
    input_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    input_->start(QStringLiteral(TESMO_WAYLAND_INPUT), {});
    if (!input_->waitForStarted(kStartTimeoutMs))
        return QStringLiteral("the input helper did not start");
    // The helper reports "ok" once before it takes commands. Reading that line here keeps input()
    // from mistaking it for the answer to its first command.
    const QByteArray answer = session::ReadLine(*input_, kStartTimeoutMs);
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
    // The size is divided by the scale because weston multiplies it again: a mode of 3840x2160 at
    // scale 2 is asked for as 1920x1080 and yields 3840x2160 pixels.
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
    // A user's weston has a seat. Without one, weston 16 placed the
    // full-screen pattern at (0, 32), below its panel, whenever the
    // program's round trip came between Qt's first commit and weston's
    // configure; with its fake seat it is at (0, 0), as a user sees it.
    // weston 16 is the first to offer one.
    if (Run(QStringLiteral("weston"), {QStringLiteral("--help")}, compositorEnvironment()).contains("--fake-seat")) {
        if (!WriteBlankCursorTheme(clientDir_.filePath(QStringLiteral("icons"))))
            return QStringLiteral("cannot write the clients' cursor theme");
        // From here on environment() points clients at the blank theme, so this is set before the
        // first client runs.
        blankCursors_ = true;
        command << QStringLiteral("--fake-seat");
    }
    const QString program = command.takeFirst();
    compositor_->start(program, command);
    if (!compositor_->waitForStarted(kStartTimeoutMs))
        return QStringLiteral("weston did not start: %1").arg(compositor_->errorString());
    // An early exit, for example over an option weston does not know, ends this wait at once with
    // the log's tail in the message.
    return waitForSocket(&socket_);
}

QString WaylandSession::startKWin()
{
    // The packaged binary carries a file capability that containers may
    // refuse to execute; a plain copy has none and runs anywhere.
    const QString binary = compositorDir_.filePath(QStringLiteral("kwin_wayland"));
    // The copy fails where the source is missing. File capabilities are extended attributes, which
    // a copy of the contents does not take along.
    if (!QFile::copy(QStringLiteral("/usr/bin/kwin_wayland"), binary))
        return QStringLiteral("kwin_wayland is not installed");
    // The bus has to run first: kwin gets its address in the environment, and grabKWin later
    // reaches kwin's screenshot service over it.
    if (const QString error = bus_.start(compositorEnvironment(), kStartTimeoutMs); !error.isEmpty())
        return QStringLiteral("no session bus for kwin: %1").arg(error);

    QProcessEnvironment env = compositorEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    // kwin otherwise serves its screenshot interface to authorised programs only, and the test is
    // not one of them.
    env.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    compositor_ = std::make_unique<QProcess>();
    compositor_->setProcessEnvironment(env);
    compositor_->setProcessChannelMode(QProcess::MergedChannels);
    compositor_->setStandardOutputFile(compositorDir_.filePath(QStringLiteral("compositor.log")));
    QString error;
    // compositor_ is already prepared at this point, as both branches start that same process;
    // startKWinInX11 just replaces its environment.
    if (KWinMajorVersion(binary, env) >= 6) {
        error = startKWinInX11(binary, env);
    } else {
        // kwin 5 takes the logical size; the mode is that times the scale.
        const QSize logical(static_cast<int>(std::lround(options_.mode.width() / options_.scale)),
                            static_cast<int>(std::lround(options_.mode.height() / options_.scale)));
        // For a mode of 2560x1440 at 1.25 this asks for 2048x1152, which kwin scales up to the
        // mode again.
        compositor_->start(binary, {QStringLiteral("--virtual"), QStringLiteral("--width=%1").arg(logical.width()),
                                    QStringLiteral("--height=%1").arg(logical.height()),
                                    QStringLiteral("--scale=%1").arg(options_.scale),
                                    QStringLiteral("--socket=wayland-tesmo"), QStringLiteral("--no-lockscreen")});
        if (!compositor_->waitForStarted(kStartTimeoutMs))
            return QStringLiteral("kwin did not start: %1").arg(compositor_->errorString());
        error = waitForSocket(&socket_);
    }
    if (!error.isEmpty())
        return error;
    // The logical size kwin gives the output, its own rounding of the mode
    // over the scale included: what a full-screen window gets.
    const auto announced = QRegularExpression(QStringLiteral("logical_width: (\\d+), logical_height: (\\d+)"))
                               .match(QString::fromLocal8Bit(Run(QStringLiteral("wayland-info"), {}, environment())));
    // Without this size logicalSize() would have nothing to return for kwin, so the start fails
    // here rather than in a later test.
    if (!announced.hasMatch())
        return QStringLiteral("kwin announces no logical size of its output");
    kwinLogical_ = QSize(announced.captured(1).toInt(), announced.captured(2).toInt());
    return {};
}

QString WaylandSession::startKWinInX11(const QString& binary, const QProcessEnvironment& env)
{
    // kwin 6 on its virtual output offers no screenshot without a GPU (it
    // composites in software then); in a window of an X server it draws the
    // same way and puts every frame into the window, whose pixels the X
    // server keeps as they are at depth 24. The window is the mode's size,
    // and nothing else is on that X server.
    kwinHost_ = std::make_unique<XSession>(XSession::Options{.size = options_.mode, .windowManager = false});
    // The X server must be up before kwin starts, since its display name goes into kwin's
    // environment and onto its command line.
    if (const QString error = kwinHost_->start(); !error.isEmpty())
        return QStringLiteral("no X server for kwin: %1").arg(error);
    // Its X11 output, "X11-0", takes its scale from kwin's own output
    // settings (it has no physical size to choose one from): written for it
    // into kwin's home.
    const QString config = compositorDir_.filePath(QStringLiteral(".config"));
    if (!QDir().mkpath(config))
        return QStringLiteral("cannot make kwin's settings folder");
    QFile file(QDir(config).filePath(QStringLiteral("kwinoutputconfig.json")));
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write kwin's output settings");
    // The entry is matched by connector name, so it must be the name kwin gives its first X11
    // output.
    const QJsonObject output{{QStringLiteral("connectorName"), QStringLiteral("X11-0")},
                             {QStringLiteral("scale"), options_.scale}};
    // outputIndex 0 refers to the first entry of the "outputs" list, the one just above.
    const QJsonObject placed{
        {QStringLiteral("enabled"), true},
        {QStringLiteral("outputIndex"), 0},
        {QStringLiteral("position"), QJsonObject{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 0}}},
        {QStringLiteral("priority"), 0}};
    // The file is a list of two named parts: the outputs with their properties, and the setups
    // that say how these outputs are arranged.
    const QJsonArray settings{
        QJsonObject{{QStringLiteral("name"), QStringLiteral("outputs")}, {QStringLiteral("data"), QJsonArray{output}}},
        QJsonObject{
            {QStringLiteral("name"), QStringLiteral("setups")},
            {QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("lidClosed"), false},
                                                            {QStringLiteral("outputs"), QJsonArray{placed}}}}}}};
    file.write(QJsonDocument(settings).toJson());
    // Flushes the settings to disk before kwin starts and reads them.
    file.close();

    QProcessEnvironment hosted = env;
    hosted.insert(QStringLiteral("DISPLAY"), kwinHost_->display());
    // Replaces the environment set in startKWin, which had no DISPLAY; the bus address and the
    // screenshot setting are carried over from env.
    compositor_->setProcessEnvironment(hosted);
    // At scale 1 the window is the size given; the settings scale the output.
    compositor_->start(binary, {QStringLiteral("--x11-display=%1").arg(kwinHost_->display()),
                                QStringLiteral("--width=%1").arg(options_.mode.width()),
                                QStringLiteral("--height=%1").arg(options_.mode.height()), QStringLiteral("--scale=1"),
                                QStringLiteral("--socket=wayland-tesmo"), QStringLiteral("--no-lockscreen")});
    if (!compositor_->waitForStarted(kStartTimeoutMs))
        return QStringLiteral("kwin did not start: %1").arg(compositor_->errorString());
    return waitForSocket(&socket_);
}

QString WaylandSession::startMutter()
{
    // MutterSession runs its processes itself, so compositor_ stays null for both kinds, and the
    // methods further down ask mutter_ first.
    mutter_ = std::make_unique<MutterSession>(compositorDir_.path(), options_.mode, options_.scale,
                                              options_.compositor == Compositor::GnomeShell
                                                  ? MutterSession::Binary::GnomeShell
                                                  : MutterSession::Binary::Mutter);
    // Set before the next line, because environment() writes socket_ into WAYLAND_DISPLAY.
    socket_ = mutter_->socket();
    return mutter_->start(environment());
}

QString WaylandSession::waitForSocket(QString* socket)
{
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        // A compositor that has ended will open no socket; leaving the loop now reports its log
        // without waiting out the timeout.
        if (compositor_->state() == QProcess::NotRunning)
            break;
        // The lock file comes first, the socket when it listens.
        const QStringList found = QDir(compositorDir_.path()).entryList({QStringLiteral("wayland-*")}, QDir::System);
        for (const QString& name : found) {
            // "wayland-1.lock" fits the pattern too but is no socket, so it is passed over.
            if (!name.endsWith(QLatin1String(".lock"))) {
                *socket = compositorDir_.filePath(name);
                // Listening is not yet serving: ask for its globals once.
                int status = -1;
                // environment() reads socket_, not the parameter, so this probe works because
                // callers pass &socket_ and the name was stored just before.
                Run(QStringLiteral("wayland-info"), {}, environment(), &status);
                // A probe that fails is not an error yet: the loop goes on and tries again until
                // the deadline.
                if (status == 0)
                    return {};
            }
        }
        QThread::msleep(50);
    }
    // Reached on a timeout and on an early exit alike; the last 2000 bytes of the log usually hold
    // the reason.
    QFile log(compositorDir_.filePath(QStringLiteral("compositor.log")));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 did not come up and left no log: %2").arg(describe(), log.errorString());
    return QStringLiteral("%1 did not come up: %2").arg(describe(), QString::fromLocal8Bit(log.readAll().right(2000)));
}

QProcessEnvironment WaylandSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An absolute path, which libwayland uses as it stands. That is what lets the socket lie in
    // the compositor's directory while XDG_RUNTIME_DIR names the client's.
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), clientDir_.path());
    // Left over from the tester's own desktop, these could send a client to another display or
    // change its platform, scale or decorations.
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_WAYLAND_DISABLE_WINDOWDECORATION",
                             "SWAYSOCK", "XDG_SESSION_TYPE"})
        env.remove(QLatin1String(name));
    if (blankCursors_) {
        env.insert(QStringLiteral("XCURSOR_PATH"), clientDir_.filePath(QStringLiteral("icons")));
        env.insert(QStringLiteral("XCURSOR_THEME"), QLatin1String(kBlankCursorTheme));
    }
    return env;
}

std::unique_ptr<QProcess> WaylandSession::launch(const QString& program, const QStringList& arguments,
                                                 const QProcessEnvironment& extra) const
{
    // The extra variables are applied last, so a test can set again what environment() has
    // removed, such as QT_QPA_PLATFORM.
    return session::Launch(environment(), program, arguments, extra, kStartTimeoutMs);
}

QImage WaylandSession::grabScreen() const
{
    int status = -1;
    if (options_.compositor == Compositor::Sway) {
        // grim writes the PNG to its standard output ("-"); compression level 0 saves time, as the
        // picture is decoded again at once.
        const QByteArray png = Run(QStringLiteral("grim"),
                                   {QStringLiteral("-t"), QStringLiteral("png"), QStringLiteral("-l"),
                                    QStringLiteral("0"), QStringLiteral("-")},
                                   environment(), &status);
        // Converted to RGB32 like the other grabs, so that pictures compare in one format. A
        // failed grab is a null image.
        return status == 0 ? QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32) : QImage();
    }
    // Asked before the test for KWin, since a kwin in an X window satisfies both and is captured
    // through its X server.
    if (kwinHost_)
        return kwinHost_->grabScreen();
    if (options_.compositor == Compositor::KWin)
        return grabKWin();
    if (mutter_)
        return mutter_->grab();
    // weston-screenshooter writes a file of its own naming into the
    // directory it runs in.
    QTemporaryDir shots;
    // The folder is new for each grab, so the one PNG found in it is this picture and not an
    // earlier one.
    Run(QStringLiteral("weston-screenshooter"), {}, environment(), &status, shots.path());
    const QStringList files = QDir(shots.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    if (status != 0 || files.isEmpty())
        return {};
    return QImage(QDir(shots.path()).filePath(files.first())).convertToFormat(QImage::Format_RGB32);
}

QImage WaylandSession::grabOutput(const QString& name) const
{
    int status = -1;
    // Limited to one output by its name, such as HEADLESS-2, where grabScreen takes the whole
    // layout.
    const QByteArray png = Run(QStringLiteral("grim"),
                               {QStringLiteral("-t"), QStringLiteral("png"), QStringLiteral("-l"), QStringLiteral("0"),
                                QStringLiteral("-o"), name, QStringLiteral("-")},
                               environment(), &status);
    return status == 0 ? QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32) : QImage();
}

bool WaylandSession::interactive() const
{
    // The order matters: mutter and a hosted kwin bring their own ways of input, and of the rest
    // just sway has the helper.
    if (mutter_)
        return mutter_->takesInput();
    // kwin in its X server's window takes that server's pointer and keys.
    if (kwinHost_)
        return options_.input;
    return options_.compositor == Compositor::Sway && options_.input;
}

QString WaylandSession::whyNoScreenshot() const
{
    // Only a kwin without an X server is captured over D-Bus, the one way probed here; for the
    // others the answer is empty without a try.
    if (options_.compositor != Compositor::KWin || kwinHost_)
        return {};
    // kwin may take a moment to serve its first screenshot.
    const QDeadlineTimer deadline(kScreenshotProbeMs);
    QString error;
    // Tries at least once; the message then holds the error of the last attempt.
    do {
        if (!grabKWin(&error).isNull())
            return {};
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return QStringLiteral("kwin takes no screenshot: %1").arg(error);
}

QImage WaylandSession::grabKWin(QString* error) const
{
    // kwin writes the output's pixels into a pipe and describes them in the
    // answer.
    int fds[2] = {-1, -1};
    // Close-on-exec keeps both ends out of child processes. A child that inherited the write end
    // would hold the pipe open, and the reading below would not see its end.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (error)
            *error = QStringLiteral("no pipe");
        return {};
    }
    QDBusConnection bus = QDBusConnection::connectToBus(bus_.address(), QStringLiteral("tesmo-kwin"));
    QDBusInterface screenshots(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                               QStringLiteral("org.kde.KWin.ScreenShot2"), bus);
    // A blocking call. The descriptor travels with the message, so kwin writes into its own
    // duplicate of the pipe's write end.
    const QDBusReply<QVariantMap> reply = screenshots.call(QStringLiteral("CaptureActiveScreen"),
                                                           QVariantMap{{QStringLiteral("native-resolution"), true}},
                                                           QVariant::fromValue(QDBusUnixFileDescriptor(fds[1])));
    // Our own copy of the write end has to go before reading: read() returns 0 only once no writer
    // is left, and would otherwise wait forever.
    close(fds[1]);
    QByteArray pixels;
    std::array<char, 65536> chunk{};
    // After an error reply nothing is read, and the loop ends before its first read(). Otherwise
    // it collects up to 64 KiB at a time until the end of the pipe.
    for (ssize_t n = 0; reply.isValid() && (n = read(fds[0], chunk.data(), chunk.size())) > 0;)
        pixels.append(chunk.data(), n);
    close(fds[0]);
    if (!reply.isValid()) {
        if (error)
            *error = reply.error().name() + QStringLiteral(": ") + reply.error().message();
        return {};
    }
    const QVariantMap m = reply.value();
    const int width = m.value(QStringLiteral("width")).toInt();
    const int height = m.value(QStringLiteral("height")).toInt();
    const int stride = m.value(QStringLiteral("stride")).toInt();
    const auto format = static_cast<QImage::Format>(m.value(QStringLiteral("format")).toInt());
    // QImage trusts the size it is told, so a short transfer must be refused or it would read past
    // the buffer. The product is taken in qsizetype because stride times height may exceed an int.
    if (width <= 0 || height <= 0 || pixels.size() < qsizetype{stride} * height) {
        if (error)
            *error = QStringLiteral("a screenshot of %1x%2").arg(width).arg(height);
        return {};
    }
    return QImage(reinterpret_cast<const uchar*>(pixels.constData()), width, height, stride, format)
        .convertToFormat(QImage::Format_RGB32);
}

bool WaylandSession::waitForScreen(const QImage& expected, int timeoutMs, QImage* last) const
{
    // Only the upper left part, as large as the expected picture, is compared, so a test may check
    // less than the whole screen.
    const QRect part(QPoint(0, 0), expected.size());
    const auto grab = [&] {
        const QImage shot = grabScreen();
        // A warning, not a failure: the comparison goes on, and the log shows that the size was
        // off.
        if (shot.size() != options_.mode)
            qWarning("%s: the screenshot is %dx%d", qPrintable(describe()), shot.width(), shot.height());
        return shot.copy(part);
    };
    return session::WaitForScreen(grab, expected, timeoutMs, last);
}

QString WaylandSession::input(const QByteArray& command) const
{
    // Covers the compositors without a helper, sessions started without input, and a helper that
    // has died.
    if (!input_ || input_->state() != QProcess::Running)
        return QStringLiteral("no input on %1").arg(describe());
    // One command per line, and one line in answer. The answer must be read before the next
    // command, or the two would get out of step.
    input_->write(command + '\n');
    const QByteArray answer = session::ReadLine(*input_, kCommandTimeoutMs);
    return answer == "ok" ? QString()
                          : QStringLiteral("%1: %2").arg(QString::fromLatin1(command), QString::fromLocal8Bit(answer));
}

QSize WaylandSession::logicalSize() const
{
    // Uses the same rounded whole-number scale as startWeston, so both arrive at the same size.
    if (options_.compositor == Compositor::Weston)
        return options_.mode / static_cast<int>(std::lround(options_.scale));
    if (mutter_)
        return mutter_->logicalSize();
    if (options_.compositor == Compositor::KWin)
        return kwinLogical_;
    const QJsonArray outputs =
        QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"), QStringLiteral("get_outputs")})).array();
    // sway is asked each time instead of being computed for; its first output stands for all, as
    // they share one mode and scale. No answer gives an invalid size.
    return outputs.isEmpty() ? QSize() : RectOf(outputs.first().toObject().value(QLatin1String("rect"))).size();
}

QString WaylandSession::click(QPoint where, const std::function<bool()>& pointerArrived) const
{
    // Tests give logical coordinates, while mutter and the X server want device pixels: (100, 50)
    // at scale 1.5 becomes (150, 75).
    const QPoint device(static_cast<int>(std::lround(where.x() * options_.scale)),
                        static_cast<int>(std::lround(where.y() * options_.scale)));
    if (mutter_)
        return mutter_->click(device, pointerArrived);
    // The window kwin draws into has the size of the mode, so device pixels serve as coordinates
    // on its X server. pointerArrived is not used on this way, nor on sway's.
    if (kwinHost_)
        return hostInput({QStringLiteral("mousemove"), QString::number(device.x()), QString::number(device.y()),
                          QStringLiteral("click"), QStringLiteral("1")});
    const QSize layout = logicalSize();
    if (layout.isEmpty())
        return QStringLiteral("sway reports no output");
    // The logical point goes out unscaled, together with the size of the output it refers to.
    return input(QStringLiteral("click %1 %2 %3 %4")
                     .arg(where.x())
                     .arg(where.y())
                     .arg(layout.width())
                     .arg(layout.height())
                     .toLatin1());
}

QString WaylandSession::key(const QString& name) const
{
    if (mutter_) {
        // Their X keysyms.
        const QHash<QString, uint32_t> keysyms{{QStringLiteral("Tab"), 0xff09},
                                               {QStringLiteral("Return"), 0xff0d},
                                               {QStringLiteral("space"), 0x20},
                                               {QStringLiteral("Escape"), 0xff1b}};
        // mutter takes numbers, so a key a test newly needs has to be added to the table; until
        // then it is reported by name.
        if (!keysyms.contains(name))
            return QStringLiteral("no keysym for %1").arg(name);
        return mutter_->key(keysyms.value(name));
    }
    // xdotool and the helper get the name itself, not a number from the table.
    if (kwinHost_)
        return hostInput({QStringLiteral("key"), name});
    return input("key " + name.toLatin1());
}

QString WaylandSession::hostInput(const QStringList& xdotool) const
{
    int status = -1;
    const QByteArray out = kwinHost_->run(QStringLiteral("xdotool"), xdotool, &status);
    // Empty stands for success, as in the other input methods, so callers can pass the text
    // straight into a failure message.
    return status == 0 ? QString()
                       : QStringLiteral("xdotool %1: %2").arg(xdotool.join(u' '), QString::fromLocal8Bit(out));
}

QString WaylandSession::closeFocused() const
{
    int status = -1;
    // sway's "kill" asks the focused window to close; it does not kill the process, so the program
    // can still react.
    const QByteArray out = swaymsg({QStringLiteral("kill")}, &status);
    return status == 0 ? QString() : QStringLiteral("swaymsg kill: %1").arg(QString::fromLocal8Bit(out));
}

std::vector<WaylandSession::Window> WaylandSession::windows() const
{
    std::vector<Window> found;
    // If swaymsg fails, its output parses to an empty object and the list comes back empty.
    CollectWindows(QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})).object(),
                   found);
    return found;
}

QString WaylandSession::outputOf(const Window& window) const
{
    const QJsonArray outputs =
        QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"), QStringLiteral("get_outputs")})).array();
    for (const auto& output : outputs) {
        // The centre decides, so a window that reaches over an edge still belongs to one output. A
        // window whose centre is on none gives an empty name.
        if (RectOf(output.toObject().value(QLatin1String("rect"))).contains(window.content.center()))
            return output.toObject().value(QLatin1String("name")).toString();
    }
    return {};
}

QString WaylandSession::watchMaps()
{
    // Call this before the program starts: windows opened before the subscription are not in the
    // log. The file lies in the client directory and goes away with it.
    mapLog_ = clientDir_.filePath(QStringLiteral("window-events.json"));
    mapWatch_ = std::make_unique<QProcess>();
    mapWatch_->setProcessEnvironment(environment());
    mapWatch_->setStandardOutputFile(mapLog_);
    mapWatch_->setStandardErrorFile(QProcess::nullDevice());
    // Into a file, swaymsg's events would wait in its output buffer.
    // sway answers a subscription to its ticks with one at once: from then
    // on, every window event reaches the file.
    mapWatch_->start(QStringLiteral("stdbuf"),
                     {QStringLiteral("-oL"), QStringLiteral("swaymsg"), QStringLiteral("-s"), swaySocket_,
                      QStringLiteral("-r"), QStringLiteral("-m"), QStringLiteral("-t"), QStringLiteral("subscribe"),
                      QStringLiteral("[\"window\", \"tick\"]")});
    if (!mapWatch_->waitForStarted(kStartTimeoutMs))
        return QStringLiteral("swaymsg did not start: %1").arg(mapWatch_->errorString());
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        QFile log(mapLog_);
        // The file is opened anew on each pass to see what has been added; "first" is the field
        // that marks sway's immediate tick.
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains("\"first\""))
            return {};
        // Serves as the pause between looks as well, and notices at once if swaymsg ends, which it
        // should not do while subscribed.
        if (mapWatch_->waitForFinished(20))
            return QStringLiteral("swaymsg subscribe ended with status %1").arg(mapWatch_->exitCode());
    }
    return QStringLiteral("sway did not answer the subscription to its window events");
}

int WaylandSession::gapsBetweenMaps() const
{
    QFile log(mapLog_);
    // 0 is also the answer when no log exists, so the count means something only after watchMaps
    // has succeeded.
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    std::set<qint64> mapped;
    // True from the moment the last known window closes until the next one opens.
    bool empty = false;
    int gaps = 0;
    // Ticks carry no "change" and so fall through both branches below.
    for (const QJsonObject& event : JsonObjects(log.readAll())) {
        const QString change = event.value(QLatin1String("change")).toString();
        const qint64 id = event.value(QLatin1String("container")).toObject().value(QLatin1String("id")).toInteger();
        if (change == QLatin1String("new")) {
            // Counts a gap when it ends, once: new 5, close 5, new 6 gives 1, whereas new 5, new
            // 6, close 5 gives 0. Closing the last window at the program's end is therefore no
            // gap.
            gaps += std::exchange(empty, false) ? 1 : 0;
            mapped.insert(id);
        } else if (change == QLatin1String("close") && mapped.erase(id) > 0) {
            // A close of a window whose opening was not logged erases nothing and skips this line.
            empty = mapped.empty();
        }
    }
    return gaps;
}

QByteArray WaylandSession::swaymsg(const QStringList& arguments, int* status) const
{
    // The socket is named outright because environment() removes SWAYSOCK, which swaymsg would
    // otherwise go by.
    return Run(QStringLiteral("swaymsg"), QStringList{QStringLiteral("-s"), swaySocket_} + arguments, environment(),
               status);
}

void WaylandSession::killCompositor()
{
    if (compositor_ && compositor_->state() != QProcess::NotRunning) {
        // setpriv has become the compositor itself: its pid is the compositor's.
        compositor_->kill();
        // Reaps the process, so that afterwards its state reads NotRunning and compositorPid()
        // returns 0.
        compositor_->waitForFinished(5000);
    }
}

qint64 WaylandSession::compositorPid() const
{
    // setpriv has become the compositor itself: its pid is the compositor's.
    if (mutter_)
        return mutter_->compositorPid();
    // QProcess keeps no pid for an ended process; 0 stands for no compositor, and freezeCompositor
    // relies on that.
    return compositor_ && compositor_->state() == QProcess::Running ? compositor_->processId() : 0;
}

void WaylandSession::freezeCompositor(bool frozen)
{
    // The check for a positive pid matters: kill() with 0 would stop the whole process group, the
    // test included. SIGSTOP cannot be caught, and a stopped compositor does not act on SIGTERM
    // until SIGCONT, so one left frozen uses up the destructor's grace period before it is killed.
    if (const qint64 pid = compositorPid(); pid > 0)
        ::kill(static_cast<pid_t>(pid), frozen ? SIGSTOP : SIGCONT);
}
