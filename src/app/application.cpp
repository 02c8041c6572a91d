#include "application.h"

#include "shell.h"

#include "common/version.h"
#include "common/window_support.h"

#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace tesmo {

namespace {

// Qt's answer to a display it cannot open is qFatal(), which aborts and may
// dump core. While the window system starts, fatal messages are turned into
// one line on standard error and exit status 1; the xcb plugin's own warning
// names the display and is kept to word that line.
QtMessageHandler g_previousHandler = nullptr;
bool g_sawNoDisplay = false;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("could not connect to display"))) {
        g_sawNoDisplay = true;
        return;
    }
    // The plugin loader's own note on the same failure; the one line below
    // says it better.
    if (g_sawNoDisplay && message.contains(QLatin1String("Could not load the Qt platform plugin")))
        return;
    if (type != QtFatalMsg) {
        if (g_previousHandler)
            g_previousHandler(type, context, message);
        return;
    }
    QByteArray line;
    if (g_sawNoDisplay || message.contains(QLatin1String("no Qt platform plugin could be initialized"))) {
        const QByteArray display = qgetenv("DISPLAY");
        line = display.isEmpty() ? QByteArrayLiteral("no display could be opened: DISPLAY is not set")
                                 : "no display could be opened: cannot connect to X server \"" + display + '"';
    } else {
        line = message.section(QLatin1Char('\n'), 0, 0).toLocal8Bit();
    }
    std::fprintf(stderr, "tesmo: %s\n", line.constData());
    std::fflush(stderr);
    std::_Exit(kNoDisplayExitStatus);
}

QString Describe(const std::exception& error)
{
    return QString::fromLocal8Bit(error.what());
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
    setOrganizationName(QStringLiteral("Quenlor Corporation"));
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowFatalError(Describe(error));
    } catch (...) {
        ShowFatalError(QStringLiteral("Unknown error"));
    }
    exit(kFatalExitStatus);
    return false;
}

int RunApplication(int argc, char** argv)
{
    g_previousHandler = qInstallMessageHandler(StartupMessageHandler);
    Application app(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    try {
        // The pattern is drawn here, before the event loop runs.
        Shell shell;
        return Application::exec();
    } catch (const std::exception& error) {
        ShowFatalError(Describe(error));
    }
    return kFatalExitStatus;
}

} // namespace tesmo
