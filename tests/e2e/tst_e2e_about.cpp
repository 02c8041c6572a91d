// SPDX-License-Identifier: MIT
// The real program on a real X server, under openbox and with no window
// manager, clicked through pattern -> dialog -> pattern ... -> Exit, looking
// at the screen each time.

#include "dialog_geometry.h"
#include "reference_picture.h"
#include "x_session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr QSize kScreen(1024, 768);
constexpr QSize kDialog = dialog::kWindowSize;
constexpr int kWaitMs = 15000;
constexpr QRgb kWhite = qRgb(255, 255, 255);

struct WindowState {
    QRect geometry;
    bool mapped = false;
};

class Desktop {
public:
    explicit Desktop(XSession& session) : session_(session) {}

    WindowState state(const QString& id) const
    {
        int status = -1;
        const QString info =
            QString::fromLocal8Bit(session_.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}, &status));
        const auto number = [&](const char* label) {
            const QRegularExpression pattern(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)"));
            return pattern.match(info).captured(1).toInt();
        };
        return {
            QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")),
            info.contains(QLatin1String("IsViewable"))};
    }

    QString property(const QString& id, const char* name) const
    {
        return QString::fromLocal8Bit(
            session_.run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QLatin1String(name)}));
    }

    void clickAt(QPoint where) const
    {
        session_.run(QStringLiteral("xdotool"),
                     {QStringLiteral("mousemove"), QString::number(where.x()), QString::number(where.y()),
                      QStringLiteral("click"), QStringLiteral("1")});
    }

    void key(const char* name) const
    {
        session_.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QLatin1String(name)});
    }

    // The program's one mapped window other than the pattern, once the
    // pattern itself is gone from the screen.
    QString waitForDialog(qint64 pid, const QString& pattern) const
    {
        const QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired()) {
            const QStringList shown = session_.visibleWindows(pid, 1000);
            if (shown.size() == 1 && shown.first() != pattern && !state(pattern).mapped)
                return shown.first();
            QThread::msleep(50);
        }
        return {};
    }

    // Polls until the area of the screen satisfies the check.
    template <typename Check> QImage waitForArea(const QRect& area, Check check) const
    {
        const QDeadlineTimer deadline(kWaitMs);
        QImage shot;
        do {
            shot = session_.grabScreen().copy(area);
            if (check(shot))
                break;
            QThread::msleep(50);
        } while (!deadline.hasExpired());
        return shot;
    }

private:
    XSession& session_;
};

// Same size and colours, whatever the image formats.
bool Same(const QImage& a, const QImage& b)
{
    return reference::Compare(a, b).isEmpty();
}

// Kills the program when the test leaves early, so that no run outlives its row.
auto KilledAtExit(QProcess& app)
{
    return qScopeGuard([&app] {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(3000);
        }
    });
}

// Puts each "NAME=VALUE" of the list into the environment.
void Insert(QProcessEnvironment& environment, const QStringList& settings)
{
    for (const QString& setting : settings)
        environment.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
}

// A place of the window at 96 dpi, in pixels of the screen at the scale.
QRect AtScale(const QRect& place, double scale)
{
    return QRectF(place.x() * scale, place.y() * scale, place.width() * scale, place.height() * scale).toRect();
}

// Whether any pixel of the column or row is darker than the white around a
// text: a text cut at its label's edge has ink there.
bool InkAlong(const QImage& shot, const QLine& line)
{
    const QPoint step((line.dx() > 0) - (line.dx() < 0), (line.dy() > 0) - (line.dy() < 0));
    for (QPoint p = line.p1();; p += step) {
        if (qGray(shot.pixel(p)) < 0xe0)
            return true;
        if (p == line.p2())
            return false;
    }
}

// Whether any pixel of the area is darker than the white around a text.
bool InkIn(const QImage& shot, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        if (InkAlong(shot, QLine(area.left(), y, area.right(), y)))
            return true;
    }
    return false;
}

// The strongest contrast of any pixel of the area with the area's face,
// which its top-left pixel shows.
double StrongestContrast(const QImage& shot, const QRect& area)
{
    const QRgb face = shot.pixel(area.topLeft());
    double strongest = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            strongest = std::max(strongest, reference::Contrast(shot.pixel(x, y), face));
    }
    return strongest;
}

// Writes a file under the directory, its folders with it.
bool WriteFile(const QDir& directory, const QString& path, const QByteArray& contents)
{
    QFile file(directory.filePath(path));
    if (!directory.mkpath(QFileInfo(file).path()) || !file.open(QIODevice::WriteOnly))
        return false;
    return file.write(contents) == contents.size();
}

// Run with TESMO_SCREENSHOT_DIR=docs to remake the README's pictures.
void SaveForTheReadme(const QImage& image, const char* name)
{
    const QByteArray directory = qgetenv("TESMO_SCREENSHOT_DIR");
    if (!directory.isEmpty())
        image.save(QDir(QString::fromLocal8Bit(directory)).filePath(QLatin1String(name)));
}

} // namespace

class E2EAbout : public QObject {
    Q_OBJECT

private slots:
    void clickThroughAndExit_data();
    void clickThroughAndExit();
    void wholeUnderScaleSettings_data();
    void wholeUnderScaleSettings();
    void readableUnderThemes_data();
    void readableUnderThemes();
};

void E2EAbout::clickThroughAndExit_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::newRow("openbox") << true;
    QTest::newRow("no window manager") << false;
}

void E2EAbout::clickThroughAndExit()
{
    QFETCH(bool, windowManager);
    XSession session({kScreen, windowManager});
    START_SESSION(session);
    const Desktop desktop(session);
    auto app = session.launch(QStringLiteral(TESMO_BINARY));
    const qint64 pid = app->processId();
    const auto stopOnFailure = KilledAtExit(*app);

    const QImage expected = reference::ExpectedPicture(kScreen.width(), kScreen.height(), kWhite);
    QImage firstPattern;
    QVERIFY2(session.waitForScreen(expected, kWaitMs, &firstPattern),
             qPrintable(reference::Compare(firstPattern, expected)));
    const QStringList windows = session.visibleWindows(pid);
    QCOMPARE(windows.size(), 1);
    const QString& pattern = windows.first();
    if (windowManager)
        SaveForTheReadme(firstPattern, "pattern.png");

    // Pattern -> dialog.
    desktop.clickAt(QPoint(500, 600));
    const QString dialog = desktop.waitForDialog(pid, pattern);
    QVERIFY2(!dialog.isEmpty(), "the dialog did not replace the pattern");
    const QRect place = desktop.state(dialog).geometry;
    QCOMPARE(place.size(), kDialog);
    QVERIFY2(std::abs(2 * place.x() + place.width() - kScreen.width()) <= 1, "not centred across");
    QVERIFY2(std::abs(2 * place.y() + place.height() - kScreen.height()) <= 1, "not centred down");
    QVERIFY(desktop.property(dialog, "_NET_WM_STATE").contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")));
    // Not resizable: the smallest and the largest size are the one size.
    const QString sizeHints = desktop.property(dialog, "WM_NORMAL_HINTS");
    const QString size = QStringLiteral("%1 by %2").arg(kDialog.width()).arg(kDialog.height());
    QVERIFY2(sizeHints.contains(QStringLiteral("minimum size: ") + size) &&
                 sizeHints.contains(QStringLiteral("maximum size: ") + size),
             qPrintable(sizeHints));
    if (windowManager) {
        // No title bar and no border from the window manager: the thin frame
        // is the dialog's own (its pixels are checked below).
        QVERIFY2(desktop.property(dialog, "_NET_FRAME_EXTENTS").contains(QLatin1String("= 0, 0, 0, 0")),
                 qPrintable(desktop.property(dialog, "_NET_FRAME_EXTENTS")));
    }

    // What is on screen: white everywhere but the texts, button borders and pictures.
    const QImage icon = reference::OnWhite(QImage(QStringLiteral(TESMO_PICTURES_DIR "/tesmo-32.png")));
    const QImage logo =
        QImage(QStringLiteral(TESMO_PICTURES_DIR "/quenlor-logo.png")).convertToFormat(QImage::Format_RGB32);
    const QRect iconArea = dialog::kIcon;
    const QRect logoArea = dialog::kLogo;
    const QImage shown = desktop.waitForArea(
        place, [&](const QImage& shot) { return Same(shot.copy(logoArea), logo) && Same(shot.copy(iconArea), icon); });
    QVERIFY2(Same(shown.copy(iconArea), icon), qPrintable(reference::Compare(shown.copy(iconArea), icon)));
    QVERIFY2(Same(shown.copy(logoArea), logo), qPrintable(reference::Compare(shown.copy(logoArea), logo)));
    // The icon's own colour bars start past its monitor's frame.
    const QPoint iconBars = dialog::kIcon.topLeft() + QPoint(4, 5 + 14);
    const QList<std::pair<QPoint, QRgb>> pixels = {
        {dialog::InWindow(QPoint(10, 170)), kWhite},  // dialog background
        {dialog::kBackground, kWhite},                // between the buttons
        {dialog::InWindow(QPoint(100, 136)), kWhite}, // OK face
        {dialog::InWindow(QPoint(172, 131)), kWhite}, // OK face
        {dialog::InWindow(QPoint(235, 135)), kWhite}, // Exit face
        {dialog::InWindow(QPoint(305, 140)), kWhite}, // Exit face
        {dialog::InWindow(QPoint(361, 31)), kWhite},  // title label, past its text
        {iconBars + QPoint(1, 0), kWhite},            // icon: first colour bar
        {iconBars + QPoint(4, 0), qRgb(255, 255, 0)}, // icon: yellow bar
        {iconBars + QPoint(7, 0), qRgb(0, 255, 255)}, // icon: cyan bar
        {iconBars + QPoint(22, 0), qRgb(0, 0, 255)},  // icon: blue bar
    };
    for (const auto& [where, colour] : pixels)
        QVERIFY2((shown.pixel(where) & 0xFFFFFF) == (colour & 0xFFFFFF),
                 qPrintable(QStringLiteral("(%1,%2) of the window is #%3")
                                .arg(where.x())
                                .arg(where.y())
                                .arg(shown.pixel(where) & 0xFFFFFF, 6, 16)));
    // The frame: one dark pixel all round, the same with and without a window manager.
    for (const QPoint& edge : {QPoint(0, 0), QPoint(kDialog.width() - 1, 90), QPoint(300, kDialog.height() - 1),
                               QPoint(0, kDialog.height() - 1)})
        QVERIFY2(qGray(shown.pixel(edge)) < 0x80 && shown.pixel(edge) == shown.pixel(0, 0),
                 qPrintable(QStringLiteral("frame at (%1,%2) is #%3")
                                .arg(edge.x())
                                .arg(edge.y())
                                .arg(shown.pixel(edge) & 0xFFFFFF, 6, 16)));
    if (windowManager)
        SaveForTheReadme(shown, "about.png");

    // "OK" -> the very same pattern.
    desktop.clickAt(place.topLeft() + dialog::kOkButton.center());
    QImage shot;
    QVERIFY2(session.waitForScreen(firstPattern, kWaitMs, &shot), qPrintable(reference::Compare(shot, firstPattern)));

    // A click on the dialog's background -> the pattern again, the dialog in its old place.
    desktop.clickAt(QPoint(20, 20));
    QCOMPARE(desktop.waitForDialog(pid, pattern), dialog);
    QCOMPARE(desktop.state(dialog).geometry, place);
    desktop.clickAt(place.topLeft() + dialog::kBackground);
    QVERIFY2(session.waitForScreen(firstPattern, kWaitMs, &shot), qPrintable(reference::Compare(shot, firstPattern)));

    // A click on a label, Escape and the window manager's close (Alt+F4)
    // change nothing. Tab afterwards moves the focus to "Exit"; once that
    // shows, everything before it has long been handled.
    desktop.clickAt(QPoint(900, 100));
    QCOMPARE(desktop.waitForDialog(pid, pattern), dialog);
    const QImage withOkFocused = desktop.waitForArea(place, [&](const QImage& s) { return Same(s, shown); });
    QVERIFY2(Same(withOkFocused, shown), "the dialog looks different on its second showing");
    desktop.clickAt(place.topLeft() + dialog::kOnLabel);
    desktop.key("Escape");
    desktop.key("alt+F4");
    desktop.key("Tab");
    QVERIFY2(!Same(desktop.waitForArea(place, [&](const QImage& s) { return !Same(s, shown); }), shown),
             "Tab did not move the focus");
    QVERIFY(desktop.state(dialog).mapped);
    QVERIFY(!desktop.state(pattern).mapped);
    desktop.key("Tab");
    QVERIFY(Same(desktop.waitForArea(place, [&](const QImage& s) { return Same(s, shown); }), shown));

    // Enter on the focused "OK" -> the pattern.
    desktop.key("Return");
    QVERIFY2(session.waitForScreen(firstPattern, kWaitMs, &shot), qPrintable(reference::Compare(shot, firstPattern)));

    // "Exit" ends the program; the pattern never comes back on the way out.
    desktop.clickAt(QPoint(700, 700));
    QCOMPARE(desktop.waitForDialog(pid, pattern), dialog);
    // Showing a window writes its _NET_WM_STATE (the program's own hints and
    // Qt's), with or without a window manager: any change to the pattern's
    // after the first report means it was being shown again.
    QProcess spy;
    spy.setProcessEnvironment(session.environment());
    spy.setProcessChannelMode(QProcess::SeparateChannels);
    spy.start(QStringLiteral("xprop"),
              {QStringLiteral("-spy"), QStringLiteral("-id"), pattern, QStringLiteral("_NET_WM_STATE")});
    QVERIFY(spy.waitForReadyRead(kWaitMs));
    desktop.clickAt(place.topLeft() + dialog::kExitButton.center());
    QVERIFY2(app->waitForFinished(kWaitMs), "the program did not end");
    QCOMPARE(app->exitStatus(), QProcess::NormalExit);
    QCOMPARE(app->exitCode(), 0);
    // xprop ends by itself once the window is gone with the program.
    if (!spy.waitForFinished(kWaitMs))
        spy.kill();
    const QStringList reports =
        QString::fromLocal8Bit(spy.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(reports.size() == 1, qPrintable(reports.join(QLatin1Char('\n'))));
}

void E2EAbout::wholeUnderScaleSettings_data()
{
    QTest::addColumn<int>("xftDpi"); // 0 for none
    QTest::addColumn<QStringList>("environment");
    // Screen pixels per pixel of the dialog at 96 dpi.
    QTest::addColumn<double>("scale");
    const QStringList scalingOff{QStringLiteral("QT_ENABLE_HIGHDPI_SCALING=0")};
    QTest::newRow("Xft.dpi 144, Qt's scaling on") << 144 << QStringList() << 1.5;
    QTest::newRow("Xft.dpi 144, Qt's scaling off") << 144 << scalingOff << 1.5;
    QTest::newRow("Xft.dpi 192, Qt's scaling off") << 192 << scalingOff << 2.0;
    QTest::newRow("QT_FONT_DPI 192, Qt's scaling off")
        << 0 << scalingOff + QStringList{QStringLiteral("QT_FONT_DPI=192")} << 2.0;
    // A factor of 4: at 549 x 181 logical pixels the dialog would be wider
    // than the 1920 x 1080 screen; it takes the screen's width instead.
    QTest::newRow("Xft.dpi 192 and QT_SCALE_FACTOR 2")
        << 192 << QStringList{QStringLiteral("QT_SCALE_FACTOR=2")} << 1920.0 / kDialog.width();
}

// Where the fonts are scaled, the dialog is scaled with them, whole, on the
// screen, and "OK" and "Exit" do what they do.
void E2EAbout::wholeUnderScaleSettings()
{
    QFETCH(int, xftDpi);
    QFETCH(QStringList, environment);
    QFETCH(double, scale);
    constexpr QSize kLarge(1920, 1080);
    XSession session({kLarge, true});
    START_SESSION(session);
    if (xftDpi > 0) {
        QTemporaryDir dir;
        QVERIFY(
            WriteFile(QDir(dir.path()), QStringLiteral("resources"), "Xft.dpi: " + QByteArray::number(xftDpi) + '\n'));
        int status = -1;
        session.run(QStringLiteral("xrdb"),
                    {QStringLiteral("-nocpp"), QStringLiteral("-merge"), dir.filePath(QStringLiteral("resources"))},
                    &status);
        QCOMPARE(status, 0);
    }
    QProcessEnvironment extra;
    Insert(extra, environment);
    const Desktop desktop(session);
    auto app = session.launch(QStringLiteral(TESMO_BINARY), {}, extra);
    const qint64 pid = app->processId();
    const auto stopOnFailure = KilledAtExit(*app);
    const QImage expected = reference::ExpectedPicture(kLarge.width(), kLarge.height(), kWhite);
    QImage shot;
    QVERIFY2(session.waitForScreen(expected, kWaitMs, &shot), qPrintable(reference::Compare(shot, expected)));
    const QStringList windows = session.visibleWindows(pid);
    QCOMPARE(windows.size(), 1);
    const QString& pattern = windows.first();

    desktop.clickAt(QPoint(kLarge.width() / 2 + 1, kLarge.height() / 2));
    const QString dialog = desktop.waitForDialog(pid, pattern);
    QVERIFY2(!dialog.isEmpty(), "the dialog did not replace the pattern");
    const QRect place = desktop.state(dialog).geometry;
    // Within what rounding to logical pixels, then to the screen's, leaves.
    const auto near = [scale](int value, double exact) { return std::abs(value - exact) <= 1.0 + scale; };
    QVERIFY2(near(place.width(), kDialog.width() * scale) && near(place.height(), kDialog.height() * scale),
             qPrintable(QStringLiteral("%1 x %2").arg(place.width()).arg(place.height())));
    QVERIFY2(QRect(QPoint(0, 0), kLarge).contains(place),
             qPrintable(QStringLiteral("at %1,%2").arg(place.x()).arg(place.y())));

    // Each label's text drawn and whole: ink inside, none along its right
    // and bottom edges, where a cut text has it.
    const auto textBox = [scale](const QRect& label) { return AtScale(label, scale).adjusted(0, 0, -2, -2); };
    const QImage shown =
        desktop.waitForArea(place, [&](const QImage& s) { return InkIn(s, textBox(dialog::kTitleLabel)); });
    for (const QRect& label : {dialog::kTitleLabel, dialog::kMakerLabel}) {
        const QRect box = textBox(label);
        QVERIFY2(InkIn(shown, box), "a label shows no text");
        QVERIFY2(!InkAlong(shown, QLine(box.topRight(), box.bottomRight())), "a label's text is cut at its right");
        QVERIFY2(!InkAlong(shown, QLine(box.bottomLeft(), box.bottomRight())), "a label's text is cut at its bottom");
    }

    // "OK" back to the very same pattern, "Exit" out.
    desktop.clickAt(place.topLeft() + AtScale(dialog::kOkButton, scale).center());
    QVERIFY2(session.waitForScreen(expected, kWaitMs, &shot), qPrintable(reference::Compare(shot, expected)));
    desktop.clickAt(QPoint(kLarge.width() / 3, kLarge.height() / 2));
    QCOMPARE(desktop.waitForDialog(pid, pattern), dialog);
    desktop.clickAt(place.topLeft() + AtScale(dialog::kExitButton, scale).center());
    QVERIFY2(app->waitForFinished(kWaitMs), "the program did not end");
    QCOMPARE(app->exitStatus(), QProcess::NormalExit);
    QCOMPARE(app->exitCode(), 0);
}

void E2EAbout::readableUnderThemes_data()
{
    // The platform theme Qt is asked for, and the variables and user
    // settings that choose among its looks.
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QStringList>("environment");
    // Files under XDG_CONFIG_HOME, each "path=contents" ("path=@file": a
    // copy of the file).
    QTest::addColumn<QStringList>("settings");
    // Whether the theme's window background is dark, which shows that Qt
    // loaded the theme; none where that depends on the Qt release.
    QTest::addColumn<std::optional<bool>>("dark");
    const std::optional<bool> kDark = true;
    const std::optional<bool> kLight = false;
    const std::optional<bool> kEither;
    const QString gtk3 = QStringLiteral("gtk3");
    QTest::newRow("no platform theme") << QString() << QStringList() << QStringList() << kLight;
    QTest::newRow("gtk3, Adwaita") << gtk3 << QStringList{QStringLiteral("GTK_THEME=Adwaita")} << QStringList()
                                   << kLight;
    QTest::newRow("gtk3, Adwaita dark") << gtk3 << QStringList{QStringLiteral("GTK_THEME=Adwaita:dark")}
                                        << QStringList() << kDark;
    QTest::newRow("gtk3, prefer-dark") << gtk3 << QStringList()
                                       << QStringList{QStringLiteral(
                                              "gtk-3.0/settings.ini=[Settings]\ngtk-application-prefer-dark-theme=1\n")}
                                       << kDark;
    QTest::newRow("gtk3, high contrast") << gtk3 << QStringList{QStringLiteral("GTK_THEME=HighContrast")}
                                         << QStringList() << kLight;
    // Qt 6.4's gtk3 theme gives it a white window background, later ones its
    // own dark one.
    QTest::newRow("gtk3, high contrast inverse")
        << gtk3 << QStringList{QStringLiteral("GTK_THEME=HighContrastInverse")} << QStringList() << kEither;
    QTest::newRow("qt6ct, darker palette")
        << "qt6ct" << QStringList()
        << QStringList{QStringLiteral("qt6ct/qt6ct.conf=[Appearance]\ncolor_scheme_path=/usr/share/qt6ct/colors/"
                                      "darker.conf\ncustom_palette=true\nstyle=Fusion\n")}
        << kDark;
    QTest::newRow("Fusion style by hand, dark gtk3")
        << gtk3 << QStringList{QStringLiteral("GTK_THEME=Adwaita:dark"), QStringLiteral("QT_STYLE_OVERRIDE=Fusion")}
        << QStringList() << kDark;
    // Debian 12 has KDE's platform theme for Qt 5 only.
    const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platformthemes"));
    if (plugins.exists(QStringLiteral("KDEPlasmaPlatformTheme6.so")))
        QTest::newRow("KDE, Breeze Dark")
            << "kde" << QStringList()
            << QStringList{QStringLiteral("kdeglobals=@/usr/share/color-schemes/BreezeDark.colors")} << kDark;
    else
        qInfo("no KDE platform theme for Qt 6 on this release: its row is left out");
}

// Under each theme the pattern is the model's with the theme's window
// background, read apart from the program, at the start and after "OK";
// every text of the dialog stands out from its face.
void E2EAbout::readableUnderThemes()
{
    QFETCH(QString, theme);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, settings);
    QFETCH(std::optional<bool>, dark);
    XSession session({kScreen, true});
    START_SESSION(session);

    QTemporaryDir config;
    for (const QString& setting : settings) {
        QByteArray contents = setting.section(QLatin1Char('='), 1).toUtf8();
        if (contents.startsWith('@')) {
            QFile source(QString::fromUtf8(contents.mid(1)));
            QVERIFY2(source.open(QIODevice::ReadOnly), qPrintable(source.fileName()));
            contents = source.readAll();
        }
        QVERIFY(WriteFile(QDir(config.path()), setting.section(QLatin1Char('='), 0, 0), contents));
    }
    QProcessEnvironment env = session.environment();
    for (const char* name : {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "GTK_THEME", "XDG_CURRENT_DESKTOP"})
        env.remove(QLatin1String(name));
    if (!theme.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), theme);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    Insert(env, environment);

    int status = -1;
    const QColor background(
        QString::fromLatin1(session::Run(QStringLiteral(TESMO_WINDOW_BACKGROUND_PROBE), {}, env, &status).trimmed()));
    QVERIFY2(status == 0 && background.isValid(), "the theme's window background could not be read");
    qInfo("the theme's window background: %s", qPrintable(background.name()));
    if (dark)
        QVERIFY2((qGray(background.rgb()) < 0x80) == *dark, "the theme did not take");

    const Desktop desktop(session);
    auto app = session::Launch(env, QStringLiteral(TESMO_BINARY), {}, {}, kWaitMs);
    QVERIFY(app);
    const qint64 pid = app->processId();
    const auto stopOnFailure = KilledAtExit(*app);
    const QImage expected = reference::ExpectedPicture(kScreen.width(), kScreen.height(), background.rgb());
    QImage shot;
    QVERIFY2(session.waitForScreen(expected, kWaitMs, &shot), qPrintable(reference::Compare(shot, expected)));
    const QStringList windows = session.visibleWindows(pid);
    QCOMPARE(windows.size(), 1);

    desktop.clickAt(QPoint(kScreen.width() / 2 + 1, kScreen.height() / 2));
    const QString dialog = desktop.waitForDialog(pid, windows.first());
    QVERIFY2(!dialog.isEmpty(), "the dialog did not replace the pattern");
    const QRect place = desktop.state(dialog).geometry;
    QCOMPARE(place.size(), kDialog);
    // The texts inside the buttons' borders, and the labels.
    const QList<std::pair<const char*, QRect>> texts = {{"title", dialog::kTitleLabel},
                                                        {"maker's name", dialog::kMakerLabel},
                                                        {"OK", dialog::kOkButton.adjusted(3, 3, -3, -3)},
                                                        {"Exit", dialog::kExitButton.adjusted(3, 3, -3, -3)}};
    const auto legible = [&](const QImage& s) {
        return std::all_of(texts.begin(), texts.end(),
                           [&](const auto& text) { return StrongestContrast(s, text.second) >= 4.5; });
    };
    const QImage shown = desktop.waitForArea(place, legible);
    for (const auto& [name, area] : texts)
        QVERIFY2(StrongestContrast(shown, area) >= 4.5,
                 qPrintable(QStringLiteral("%1: contrast %2 with its face #%3")
                                .arg(QLatin1String(name))
                                .arg(StrongestContrast(shown, area), 0, 'f', 2)
                                .arg(shown.pixel(area.topLeft()) & 0xFFFFFF, 6, 16)));

    desktop.clickAt(place.topLeft() + dialog::kOkButton.center());
    QVERIFY2(session.waitForScreen(expected, kWaitMs, &shot), qPrintable(reference::Compare(shot, expected)));
}

QTEST_GUILESS_MAIN(E2EAbout)
#include "tst_e2e_about.moc"
