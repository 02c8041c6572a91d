// SPDX-License-Identifier: MIT
#pragma once

#include "session_process.h"

#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class MutterSession;
class XSession;

// A private headless Wayland compositor, sway, weston, kwin, mutter or GNOME
// Shell, for
// end-to-end tests that run the real program and look at the real output.
// sway refuses to run as root, so when the tests run as root sway and
// weston run as the unprivileged "nobody", in a runtime directory of their
// own; clients reach the compositor through the socket's full path. kwin
// runs as the tests' own user with a session bus of its own; kwin 5 on its
// virtual output, whose screenshots go through that bus, and kwin 6 (which
// without a GPU offers no screenshot there) in a window of a private X
// server, whose pixels are its output's. mutter and GNOME Shell likewise
// (MutterSession).
// Everything it starts is stopped when it goes.
class WaylandSession {
public:
    enum class Compositor { Sway, Weston, KWin, Mutter, GnomeShell };

    struct Options {
        Compositor compositor = Compositor::Sway;
        // The output's mode in device pixels.
        QSize mode{1920, 1080};
        // sway, kwin, mutter and GNOME Shell take any scale; weston whole
        // numbers only.
        double scale = 1.0;
        // On sway: the virtual pointer and keyboard for click() and key().
        bool input = true;
        // On sway: outputs of that mode side by side, the last one focused.
        int outputs = 1;
    };

    // What sway says about one of the program's windows.
    struct Window {
        QRect content; // logical pixels of the output layout
        bool fullScreen = false;
        bool focused = false;
        QString title; // the toplevel's, which window lists show
    };

    explicit WaylandSession(Options options);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // Starts the compositor, and on sway the input helper. Empty on
    // success, else why not.
    QString start();

    [[nodiscard]] QSize mode() const { return options_.mode; }
    [[nodiscard]] QString describe() const;

    // The compositor's socket, a runtime directory of the client's own, and
    // no X11 display or platform of Qt's choosing.
    [[nodiscard]] QProcessEnvironment environment() const;

    // Starts a program under this compositor, with extra environment.
    std::unique_ptr<QProcess> launch(const QString& program, const QStringList& arguments = {},
                                     const QProcessEnvironment& extra = {}) const;

    // The output's size in logical pixels, as the compositor announces it.
    [[nodiscard]] QSize logicalSize() const;

    // The whole output at its size in device pixels.
    [[nodiscard]] QImage grabScreen() const;
    // Why the output's pixels cannot be had, or empty if they can: kwin's
    // screenshots may be refused or slow to come.
    [[nodiscard]] QString whyNoScreenshot() const;
    // Polls the output until it equals expected (the part of it at the top
    // left that is expected's size); false after timeoutMs.
    bool waitForScreen(const QImage& expected, int timeoutMs, QImage* last = nullptr) const;

    // The one output of that name (sway's "HEADLESS-2"), in device pixels.
    [[nodiscard]] QImage grabOutput(const QString& name) const;

    // Whether clicks and keys are to be had (sway, kwin in an X server's
    // window, and mutter and GNOME Shell where the remote-desktop input
    // reaches clients); weston 10 offers clients no way to make input.
    [[nodiscard]] bool interactive() const;
    // A left click at a point of the output layout, in logical pixels.
    // Under mutter the press waits for pointerArrived (MutterSession::click).
    QString click(QPoint where, const std::function<bool()>& pointerArrived = {}) const;
    // Presses and releases a key: "Tab", "Return", "space", "Escape".
    QString key(const QString& name) const;
    // The compositor's close request to the focused window.
    QString closeFocused() const;
    // The windows on screen, in the order sway lists them.
    [[nodiscard]] std::vector<Window> windows() const;
    // The name of the output sway shows the window on; empty if none.
    [[nodiscard]] QString outputOf(const Window& window) const;
    // Follows sway's reports of windows mapped and unmapped from now on.
    // Empty once it does, else why not.
    QString watchMaps();
    // How often since watchMaps() sway unmapped the last window it had and
    // later mapped another: the moments with nothing of the program on
    // screen (the client is the session's only one).
    [[nodiscard]] int gapsBetweenMaps() const;

    // Kills the compositor, as if it had crashed under its clients.
    void killCompositor();
    // Stops the compositor (SIGSTOP), as if it hung, and lets it go on.
    void freezeCompositor(bool frozen);
    [[nodiscard]] qint64 compositorPid() const;

private:
    QString startSway();
    QString startWeston();
    QString startKWin();
    QString startKWinInX11(const QString& binary, const QProcessEnvironment& env);
    QString startMutter();
    QString waitForSocket(QString* socket);
    QString input(const QByteArray& command) const;
    // xdotool on the X server that kwin's output is a window of.
    QString hostInput(const QStringList& xdotool) const;
    // kwin's output through ScreenShot2; null, and *error says why, if kwin
    // gives none.
    [[nodiscard]] QImage grabKWin(QString* error = nullptr) const;
    QByteArray swaymsg(const QStringList& arguments, int* status = nullptr) const;
    [[nodiscard]] QProcessEnvironment compositorEnvironment() const;
    [[nodiscard]] QStringList asCompositorUser(const QStringList& command) const;

    Options options_;
    session::RuntimeDir compositorDir_;
    session::RuntimeDir clientDir_;
    // Whether clients get transparent cursors (the seat's pointer rests on
    // the picture).
    bool blankCursors_ = false;
    QString socket_;
    QString swaySocket_;
    std::unique_ptr<QProcess> compositor_;
    session::SessionBus bus_;
    std::unique_ptr<QProcess> input_;
    // swaymsg following sway's window events into mapLog_.
    std::unique_ptr<QProcess> mapWatch_;
    QString mapLog_;
    std::unique_ptr<MutterSession> mutter_;
    // kwin 6's host: its output is a window of this X server's size.
    std::unique_ptr<XSession> kwinHost_;
    // The output's logical size as kwin announces it (xdg_output).
    QSize kwinLogical_;
};
