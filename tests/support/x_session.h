// SPDX-License-Identifier: MIT
#pragma once

#include "session_process.h"

#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

// A private X server (Xvfb, or Xorg on the dummy driver where the screen has
// to change under the program) with or without a desktop (a window manager,
// openbox unless told otherwise, and maybe a panel), for end-to-end tests
// that run the real program and look at the real screen. Everything it
// starts is stopped when it goes.
class XSession {
public:
    struct Desktop {
        // The window manager's command line.
        QStringList windowManager{QStringLiteral("openbox")};
        // A separate panel or dock, none when empty; and the class of the
        // window that shows the desktop is up, the panel's or the window
        // manager's own task bar.
        QStringList panel;
        QString panelClass;
        // GNOME's, Xfce's and KDE's window managers want a session bus; they
        // get a private one, and settings kept in memory only.
        bool sessionBus = false;
        // The window manager's command (a wrapper round its start-up) creates
        // window-manager-ready in XDG_RUNTIME_DIR once it is ready, later
        // than it names itself; the session waits for the file.
        bool signalsReady = false;
        // The X session a display manager would start this desktop as, the
        // name of its file in /usr/share/xsessions (the first of these
        // names that the system has: releases rename them): its programs
        // get the desktop's names and the session's (XDG_CURRENT_DESKTOP,
        // DESKTOP_SESSION...), by which Qt chooses a platform theme. None,
        // for a window manager run on its own.
        QStringList sessions;
        // Desktops write settings and caches into the home directory: into
        // this session's own, not the user's nor one another's. (The default
        // openbox session keeps the user's: with a new home, D-Bus starts a
        // session bus of its own for the program, which valgrind then counts
        // a Qt thread of as lost.)
        bool ownHome = false;
    };
    struct Options {
        QSize size{1024, 768};
        bool windowManager = true;
        Desktop desktop{};
        // More arguments for Xvfb (an extension switched off, say).
        QStringList serverArguments{};
    };

    explicit XSession(Options options);
    // Xorg on the dummy video driver with this configuration, in place of
    // Xvfb, whose single fixed mode RandR cannot change: the modes and
    // outputs are the configuration's.
    XSession(Options options, QString xorgConfig);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts the server (and the window manager). Empty on success, else why not.
    QString start();

    [[nodiscard]] const QString& display() const { return display_; }
    // DISPLAY of this server, the xcb platform, a private runtime dir, the
    // desktop's own home and session bus if it has them.
    [[nodiscard]] QProcessEnvironment environment() const;

    // Runs a helper (xdotool, xprop, xwininfo...) against this display and
    // returns its standard output; the exit status goes to *status.
    QByteArray run(const QString& program, const QStringList& arguments, int* status = nullptr,
                   int timeoutMs = 10000) const;

    // The whole screen, as the X server holds it.
    [[nodiscard]] QImage grabScreen() const;

    // Polls the screen until it equals expected; false after timeoutMs.
    // *last gets the last screenshot compared.
    bool waitForScreen(const QImage& expected, int timeoutMs, QImage* last = nullptr) const;

    // Starts a program (tesmo, normally) on this display.
    std::unique_ptr<QProcess> launch(const QString& program, const QStringList& arguments = {},
                                     const QProcessEnvironment& extra = {}) const;

    // The ids of the mapped top-level windows of the process, waiting up to
    // timeoutMs for at least one.
    QStringList visibleWindows(qint64 pid, int timeoutMs = 10000) const;

    // Kills the X server, as if it had gone away under its clients.
    void killServer();

private:
    QString startServer();
    QStringList serverCommand(int display) const;
    std::unique_ptr<QProcess> startClient(const QStringList& command) const;
    // Where a desktop program's standard error goes, and the end of what it
    // said there.
    [[nodiscard]] QString logPath(const QString& program) const;
    [[nodiscard]] QString logTail(const QString& program) const;
    // Empty if the session's file was read, else why not.
    QString readSessionIdentity();
    bool waitForWindowManager(int timeoutMs) const;
    [[nodiscard]] bool rootIsRedirected() const;
    static bool waitForFile(const QString& path, int timeoutMs);
    bool waitForPanel(int timeoutMs) const;

    Options options_;
    QString xorgConfig_;
    session::RuntimeDir runtimeDir_;
    QString display_;
    // What a display manager sets for the session's programs.
    QList<std::pair<QString, QString>> sessionIdentity_;
    std::unique_ptr<QProcess> server_;
    session::SessionBus sessionBus_;
    std::unique_ptr<QProcess> windowManager_;
    std::unique_ptr<QProcess> panel_;
};
