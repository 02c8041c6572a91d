// SPDX-License-Identifier: MIT
#include "application.h"

#include "platform/window_system.h"
#include "shell.h"
#include "startup_defaults.h"

#include "about/pictures.h"

#include "core/fatal_error.h"
#include "core/version.h"

#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

namespace tesmo {

namespace {

// Qt's answer to a display it cannot open is qFatal(), which aborts and may
// dump core. While the window system starts, fatal messages are turned into
// one line on standard error and exit status 1; the xcb plugin's own warning
// names the display and is kept to word that line. Qt's other start-up
// warnings ("Could not load the Qt platform plugin ...") are held back until
// the window system is up, so that a failed start prints that one line only.
QtMessageHandler g_previousHandler = nullptr;
bool g_sawNoDisplay = false;

struct HeldMessage {
    QtMsgType type = QtDebugMsg;
    QByteArray category;
    QString text;
};
std::vector<HeldMessage> g_heldMessages;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("could not connect to display"))) {
        g_sawNoDisplay = true;
        return;
    }
    if (type != QtFatalMsg) {
        g_heldMessages.push_back({type, QByteArray(context.category), message});
        return;
    }
    QByteArray line;
    if (g_sawNoDisplay || message.contains(QLatin1String("no Qt platform plugin could be initialized"))) {
        line = NoWindowSystemMessage();
    } else {
        line = message.section(QLatin1Char('\n'), 0, 0).toLocal8Bit();
    }
    std::fprintf(stderr, "tesmo: %s\n", line.constData());
    std::fflush(stderr);
    std::_Exit(kNoDisplayExitStatus);
}

// The window system is up: what it had to say on the way goes out as usual.
void ReplayHeldMessages()
{
    for (const HeldMessage& held : g_heldMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        if (g_previousHandler)
            g_previousHandler(held.type, context, held.text);
    }
    g_heldMessages.clear();
}

QString Describe(const std::exception& error)
{
    return QString::fromLocal8Bit(error.what());
}

// No box can reach a display that is gone: one line, and out at once, as
// when none could be opened. Qt's own threads may be waiting on the lost
// connection, so nothing is torn down.
[[noreturn]] void EndForLostDisplay(const DisplayLostError& error)
{
    std::fprintf(stderr, "tesmo: %s\n", error.what());
    std::fflush(stderr);
    std::_Exit(kNoDisplayExitStatus);
}

} // namespace

void ShowFatalError(const QString& message)
{
    QMessageBox::critical(nullptr, QString::fromLatin1(kApplicationTitle), message);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // Hiding windows is how the program switches between them; it must
    // never end the program.
    setQuitOnLastWindowClosed(false);
    setApplicationName(QString::fromLatin1(kApplicationTitle));
    setApplicationVersion(QString::fromLatin1(kVersion));
    setOrganizationName(QString::fromLatin1(kMakerName));
    setWindowIcon(ProgramIcon());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const DisplayLostError& error) {
        EndForLostDisplay(error);
    } catch (const std::exception& error) {
        fail(Describe(error));
    } catch (...) {
        fail(QStringLiteral("Unknown error"));
    }
    return false;
}

void Application::fail(const QString& message)
{
    // One box is enough: an error raised while it is up only ends the program.
    if (!failed_) {
        failed_ = true;
        ShowFatalError(message);
    }
    // Ends exec(); before the event loop runs, RunApplication sees failed().
    exit(kFatalExitStatus);
}

int RunApplication(int argc, char** argv)
{
    ChooseWindowSystem();
    ApplyStartupDefaults();
    g_previousHandler = qInstallMessageHandler(StartupMessageHandler);
    Application app(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    try {
        int status = 0;
        {
            // Without a screen the one line on the way out is all there is.
            RequireScreen();
            ReplayHeldMessages();
            // The pattern is drawn here, before the event loop runs.
            Shell shell;
            if (app.failed())
                return kFatalExitStatus;
            status = Application::exec();
        }
        EndWhereTeardownMayHang(status);
        return status;
    } catch (const DisplayLostError& error) {
        EndForLostDisplay(error);
    } catch (const std::exception& error) {
        ShowFatalError(Describe(error));
    }
    return kFatalExitStatus;
}

} // namespace tesmo
