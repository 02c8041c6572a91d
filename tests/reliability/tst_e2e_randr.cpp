// Screens that change under the real program on a real X server: Xorg on
// the dummy video driver (Xvfb has a single fixed mode and one output), with
// openbox. A new resolution, a second monitor switched on, the pattern's own
// monitor switched off. The program keeps running, its window shows the
// picture it drew at start (cropped, or with background beyond it: a change
// of size does not redraw), and the dialog still comes and goes by the rules.

#include "program_driver.h"
#include "reference_picture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

constexpr int kTimeoutMs = 20000;
constexpr QRgb kWhite = 0xffffffff;

void Stop(QProcess* process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

// Xorg with the dummy driver and openbox on a free display.
class XorgSession {
public:
    XorgSession() = default;
    ~XorgSession()
    {
        Stop(windowManager_.get());
        Stop(server_.get());
    }
    XorgSession(const XorgSession&) = delete;
    XorgSession& operator=(const XorgSession&) = delete;

    QString start()
    {
        if (!dir_.isValid())
            return QStringLiteral("no temporary directory");
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        server_ = std::make_unique<QProcess>();
        server_->start(QStringLiteral("Xorg"),
                       {QStringLiteral("-config"), QStringLiteral(TESMO_TEST_DATA "/xorg_dummy.conf"),
                        QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-novtswitch"),
                        QStringLiteral("-sharevts"), QStringLiteral("-logfile"),
                        dir_.filePath(QStringLiteral("xorg.log"))});
        if (!server_->waitForStarted(kTimeoutMs))
            return QStringLiteral("Xorg did not start: %1").arg(server_->errorString());
        QByteArray number;
        const QDeadlineTimer deadline(kTimeoutMs);
        while (!number.contains('\n')) {
            if (deadline.hasExpired() || server_->state() == QProcess::NotRunning)
                return QStringLiteral("Xorg gave no display number: %1")
                    .arg(QString::fromLocal8Bit(server_->readAllStandardError().right(2000)));
            server_->waitForReadyRead(100);
            number += server_->readAllStandardOutput();
        }
        display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        windowManager_ = std::make_unique<QProcess>();
        windowManager_->setProcessEnvironment(environment());
        windowManager_->setStandardOutputFile(QProcess::nullDevice());
        windowManager_->setStandardErrorFile(QProcess::nullDevice());
        windowManager_->start(QStringLiteral("openbox"), {});
        const QDeadlineTimer wmDeadline(kTimeoutMs);
        while (!run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains("window id")) {
            if (wmDeadline.hasExpired())
                return QStringLiteral("openbox did not come up");
            QThread::msleep(50);
        }
        return {};
    }

    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        return env;
    }

    QByteArray run(const QString& program, const QStringList& arguments, int* status = nullptr) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        const bool finished = process.waitForFinished(kTimeoutMs);
        if (status)
            *status = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return process.readAllStandardOutput();
    }

    bool xrandr(const QStringList& arguments) const
    {
        int status = -1;
        run(QStringLiteral("xrandr"), arguments, &status);
        return status == 0;
    }

    [[nodiscard]] QImage grabScreen() const
    {
        const QByteArray png = run(QStringLiteral("import"), {QStringLiteral("-silent"), QStringLiteral("-window"),
                                                              QStringLiteral("root"), QStringLiteral("png:-")});
        return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    }

    [[nodiscard]] std::unique_ptr<QProcess> launch() const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->start(QStringLiteral(TESMO_BINARY), {});
        process->waitForStarted(kTimeoutMs);
        return process;
    }

    // A window's place on the root window.
    [[nodiscard]] QRect geometry(const QString& window) const
    {
        const QString out = QString::fromLatin1(
            run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}));
        const auto value = [&out](const char* key) {
            const QRegularExpression re(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(key)),
                                        QRegularExpression::MultilineOption);
            return re.match(out).captured(1).toInt();
        };
        return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
    }

private:
    QTemporaryDir dir_;
    QString display_;
    std::unique_ptr<QProcess> server_;
    std::unique_ptr<QProcess> windowManager_;
};

// Empty when the window at its place on the screen shows the picture drawn
// at start from its top-left corner, and the background beyond it.
QString WindowProblem(const QImage& screen, QRect window, const QImage& drawn)
{
    if (screen.isNull())
        return QStringLiteral("no screenshot");
    const QRect visible = window & screen.rect();
    if (visible.isEmpty())
        return QStringLiteral("the window at %1,%2 %3x%4 is off screen")
            .arg(window.x())
            .arg(window.y())
            .arg(window.width())
            .arg(window.height());
    for (int y = visible.top(); y <= visible.bottom(); ++y) {
        for (int x = visible.left(); x <= visible.right(); ++x) {
            const QPoint local(x - window.x(), y - window.y());
            const QRgb want = drawn.rect().contains(local) ? drawn.pixel(local) : kWhite;
            if (screen.pixel(x, y) != want)
                return QStringLiteral("window %1,%2 %3x%4: pixel %5,%6 is %7, not %8")
                    .arg(window.x())
                    .arg(window.y())
                    .arg(window.width())
                    .arg(window.height())
                    .arg(local.x())
                    .arg(local.y())
                    .arg(screen.pixel(x, y), 8, 16)
                    .arg(want, 8, 16);
        }
    }
    return {};
}

enum class Change { Resolution, MonitorOn, OwnMonitorOff };

} // namespace

class E2ERandr : public QObject {
    Q_OBJECT

private slots:
    void screenChangesUnderTheProgram_data();
    void screenChangesUnderTheProgram();

private:
    static QString waitForWindowPicture(const XorgSession& session, const QString& window, const QImage& drawn);
};

QString E2ERandr::waitForWindowPicture(const XorgSession& session, const QString& window, const QImage& drawn)
{
    const QDeadlineTimer deadline(kTimeoutMs);
    QString problem;
    do {
        problem = WindowProblem(session.grabScreen(), session.geometry(window), drawn);
        if (problem.isEmpty())
            return {};
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return problem;
}

void E2ERandr::screenChangesUnderTheProgram_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("startMode");
    QTest::addColumn<QString>("newMode");
    QTest::newRow("resolution 1024x768 -> 800x600") << Change::Resolution << "1024x768"
                                                    << "800x600";
    QTest::newRow("resolution 800x600 -> 1024x768") << Change::Resolution << "800x600"
                                                    << "1024x768";
    QTest::newRow("second monitor switched on") << Change::MonitorOn << "1024x768" << QString();
    QTest::newRow("the pattern's monitor switched off") << Change::OwnMonitorOff << "1024x768" << QString();
}

void E2ERandr::screenChangesUnderTheProgram()
{
    QFETCH(Change, change);
    QFETCH(QString, startMode);
    QFETCH(QString, newMode);
    XorgSession session;
    const QString error = session.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(
        session.xrandr({QStringLiteral("--output"), QStringLiteral("DUMMY0"), QStringLiteral("--mode"), startMode}));
    QVERIFY(session.xrandr({QStringLiteral("--addmode"), QStringLiteral("DUMMY1"), QStringLiteral("800x600")}));
    QPoint pointer(100, 100);
    QSize patternScreen = startMode == QLatin1String("800x600") ? QSize(800, 600) : QSize(1024, 768);
    if (change == Change::OwnMonitorOff) {
        // The pattern opens where the pointer is: on the monitor to go.
        QVERIFY(session.xrandr({QStringLiteral("--output"), QStringLiteral("DUMMY1"), QStringLiteral("--mode"),
                                QStringLiteral("800x600"), QStringLiteral("--right-of"), QStringLiteral("DUMMY0")}));
        pointer = QPoint(1100, 100);
        patternScreen = QSize(800, 600);
    }
    session.run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});

    ProgramDriver program(session.environment(), session.launch());
    QString problem = program.waitForStart();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QImage drawn = reference::ExpectedPicture(patternScreen.width(), patternScreen.height(), kWhite);
    problem = waitForWindowPicture(session, program.patternWindow(), drawn);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("at start: ") + problem));

    switch (change) {
    case Change::Resolution:
        QVERIFY(
            session.xrandr({QStringLiteral("--output"), QStringLiteral("DUMMY0"), QStringLiteral("--mode"), newMode}));
        break;
    case Change::MonitorOn:
        QVERIFY(session.xrandr({QStringLiteral("--output"), QStringLiteral("DUMMY1"), QStringLiteral("--mode"),
                                QStringLiteral("800x600"), QStringLiteral("--right-of"), QStringLiteral("DUMMY0")}));
        break;
    case Change::OwnMonitorOff:
        QVERIFY(session.xrandr({QStringLiteral("--output"), QStringLiteral("DUMMY1"), QStringLiteral("--off")}));
        break;
    }
    // Give the window manager time to refit the window before looking.
    QThread::msleep(500);
    QVERIFY2(program.running(), "the program ended when the screen changed");
    problem = program.waitForOnly(false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = waitForWindowPicture(session, program.patternWindow(), drawn);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("after the change: ") + problem));
    const QRect after = session.geometry(program.patternWindow());
    qInfo("pattern window after the change: %d,%d %dx%d, picture drawn at start %dx%d", after.x(), after.y(),
          after.width(), after.height(), drawn.width(), drawn.height());

    // The rules still hold: the dialog replaces the pattern, "OK" brings
    // back the very same picture, "Exit" ends the program with status 0.
    program.clickWindow(program.patternWindow(), QPoint(5, 5));
    problem = program.waitForOnly(true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    program.clickWindow(program.dialogWindow(), ProgramDriver::kOkButton.center());
    problem = program.waitForOnly(false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = waitForWindowPicture(session, program.patternWindow(), drawn);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("after OK: ") + problem));
    program.clickWindow(program.patternWindow(), QPoint(5, 5));
    QVERIFY(program.waitForOnly(true).isEmpty());
    program.clickWindow(program.dialogWindow(), ProgramDriver::kExitButton.center());
    QVERIFY(program.waitForExit());
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(E2ERandr)
#include "tst_e2e_randr.moc"
