// SPDX-License-Identifier: MIT
#pragma once

#include "x_session.h"

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

// How the X server holds a window, for a failure's message: where it stands,
// its size, its map state and whether it is override-redirect.
QString DescribeXWindow(const QProcessEnvironment& display, const QString& id);

// The real program running in an X session, driven the way a user would
// drive it (xdotool's pointer and keyboard) and watched the way the user
// sees it (which of its windows are mapped). Where to click on the dialog is
// in dialog_geometry.h.
class ProgramDriver {
public:
    // Any X server will do: the environment names its display.
    ProgramDriver(const XSession& session, std::unique_ptr<QProcess> process);
    ProgramDriver(const QProcessEnvironment& display, std::unique_ptr<QProcess> process);

    // Waits for the pattern window; empty on success, else why not.
    QString waitForStart(int timeoutMs = 30000);

    [[nodiscard]] QProcess& process() const { return *process_; }
    [[nodiscard]] qint64 pid() const { return process_->processId(); }
    // QProcess learns of the end only when asked to wait, without an event loop.
    [[nodiscard]] bool running() const
    {
        return !process_->waitForFinished(0) && process_->state() == QProcess::Running;
    }

    [[nodiscard]] const QString& patternWindow() const { return pattern_; }
    // Empty until the dialog was first seen.
    [[nodiscard]] const QString& dialogWindow() const { return dialog_; }

    // The program's mapped top-level windows, now.
    [[nodiscard]] QStringList visibleWindows() const;
    // Every X window of the program, shown or not, described.
    [[nodiscard]] QString describeWindows() const;

    // Waits until exactly the given window of the program is mapped (the
    // dialog: any one new window, which becomes the dialog). Empty on
    // success, else what is on screen instead.
    QString waitForOnly(bool dialog, int timeoutMs = 15000);

    // Waits until the X keyboard focus is on the given window.
    bool waitForFocus(const QString& window, int timeoutMs = 15000) const;

    // Runs one xdotool command line (several commands may be chained).
    bool xdotool(const QStringList& arguments, int timeoutMs = 60000) const;

    // The button is clicked once the pointer is on the window, not on
    // something of the window manager's above it.
    void clickWindow(const QString& window, QPoint point, int button = 1) const;
    // The same, where the window manager may move the pointer itself for a
    // while: the pointer is put at the point again until it has stayed there
    // for a few looks in a row (at most timeoutMs), then the button clicks.
    void clickWindowOncePointerStays(const QString& window, QPoint point, int timeoutMs = 15000) const;
    void key(const QString& keys) const;

    // Resident set size of the process, in KiB, from /proc.
    [[nodiscard]] qint64 residentKiB() const;

    // Waits for the process to end; false if it still runs after timeoutMs.
    bool waitForExit(int timeoutMs = 15000) const;

private:
    // The pointer put at the point of the window, and the button clicked
    // where the pointer is: the two halves of a click with a wait between.
    void movePointer(const QString& window, QPoint point) const;
    void waitForPointerOn(const QString& window) const;
    // Whether the X server still has the window (true where it cannot be asked).
    [[nodiscard]] bool windowExists(const QString& window) const;
    void clickHere(int button = 1) const;
    QByteArray run(const QStringList& arguments, int* status = nullptr, int timeoutMs = 10000) const;

    QProcessEnvironment display_;
    std::unique_ptr<QProcess> process_;
    QString pattern_;
    QString dialog_;
};
