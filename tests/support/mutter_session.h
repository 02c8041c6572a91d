// SPDX-License-Identifier: MIT
#pragma once

#include "session_process.h"

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// GNOME's compositor, mutter, headless for the Wayland session, alone or
// with GNOME Shell on it: a session bus of its own, PipeWire for its screen
// cast, and one remote-desktop session with a screen cast of the monitor
// linked to it, through which the output is seen and the pointer and
// keyboard are driven. mutter runs as the tests' own user; everything it
// starts is stopped when it goes.
class MutterSession {
public:
    enum class Binary { Mutter, GnomeShell };

    // mode in device pixels; a scale other than 1 or 2 turns on mutter's
    // fractional scaling (the "scale-monitor-framebuffer" feature).
    MutterSession(QString directory, QSize mode, double scale, Binary binary = Binary::Mutter);
    ~MutterSession();
    MutterSession(const MutterSession&) = delete;
    MutterSession& operator=(const MutterSession&) = delete;

    // The Wayland socket mutter is to listen on.
    [[nodiscard]] QString socket() const;
    // Starts everything and sets the scale; clients is the environment a
    // client of the compositor runs in. Empty on success, else why not.
    QString start(const QProcessEnvironment& clients);

    // The size a full-screen window is configured with, in logical pixels.
    [[nodiscard]] QSize logicalSize() const;
    // The whole monitor in device pixels, as its screen cast shows it.
    [[nodiscard]] QImage grab() const;
    // A left click at a point of the monitor in device pixels. mutter hands
    // a press that follows a motion at once to the surface the pointer was
    // on before (the press went nowhere, the release to the new surface), so
    // the press waits for the pointer to arrive: until pointerArrived, if
    // given, says a client was told of it (it bounds its own wait), else a
    // pause.
    QString click(QPoint device, const std::function<bool()>& pointerArrived = {}) const;
    // Presses and releases an X keysym.
    QString key(uint32_t keysym) const;

    [[nodiscard]] qint64 compositorPid() const;

    // Whether the remote-desktop session's pointer and keys reach clients:
    // with mutter 43 and 48 and GNOME Shell 43 they do. Under GNOME Shell 48
    // the pointer reached no client at all in about one session in six (four
    // at once), its keys did; not worked out, so there only the picture is
    // checked.
    [[nodiscard]] bool takesInput() const
    {
        return major_ > 0 && (binary_ == Binary::Mutter || major_ < kFirstShellWithoutInput);
    }

private:
    QString startBus();
    QString startPipeWire();
    QString startMutter();
    QString applyScale();
    QString openRemoteDesktop();
    QString leaveOverview();
    QString writeSettings() const;
    // Whether GNOME Shell shows its overview; empty if it does not say.
    [[nodiscard]] std::optional<bool> overviewShown() const;
    [[nodiscard]] QProcessEnvironment environment() const;
    QString call(const QString& path, const QString& interface, const QString& method,
                 const QVariantList& arguments) const;

    QString directory_;
    QSize mode_;
    double scale_;
    Binary binary_;
    session::SessionBus bus_;
    // GNOME Shell's system bus, on which none of the machine's services are.
    session::SessionBus systemBus_;
    // Whether the shell has shown its overview (OverviewWatch).
    std::unique_ptr<QObject> overviewWatch_;
    std::unique_ptr<QProcess> pipewire_;
    std::unique_ptr<QProcess> mutter_;
    QDBusConnection connection_{QString()};
    QString remoteDesktop_;
    QString stream_;
    uint32_t node_ = 0;
    // mutter's major version, 0 until it is known.
    int major_ = 0;
    static constexpr int kFirstShellWithoutInput = 48;
};
