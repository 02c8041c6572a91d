// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>

namespace tesmo {

inline constexpr int kFatalExitStatus = 2;
inline constexpr int kNoDisplayExitStatus = 1;

// Shows the fatal-error box, captioned with the application title and naming
// the error. Returns once the user has dismissed it.
void ShowFatalError(const QString& message);

// Qt does not carry exceptions through its event loop, so every handler's
// exception is caught here, shown, and ends the program.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Whether a fatal error has been shown; the program is ending.
    [[nodiscard]] bool failed() const { return failed_; }

private:
    void fail(const QString& message);

    bool failed_ = false;
};

// The whole program: start the window system, show the pattern, run the
// event loop. Returns the process's exit status.
int RunApplication(int argc, char** argv);

} // namespace tesmo
