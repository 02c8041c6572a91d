// SPDX-License-Identifier: MIT
// Screens that change under the running program, headless: a new resolution,
// a screen plugged in, the pattern's own screen unplugged. The program keeps
// running, keeps the picture it drew (a change of size does not redraw), and
// still switches between its windows by the rules. The offscreen platform
// cannot plug screens itself; the window system's screen events are sent
// the way a platform plugin sends them.

#include "about/form4.h"
#include "app/application.h"
#include "app/shell.h"
#include "pattern/form2.h"

#include <QAbstractButton>
#include <QCursor>
#include <QScreen>
#include <QWindow>
#include <QtTest>
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

namespace {

constexpr QRgb kWhite = 0xffffffff;

// A monitor as a platform plugin reports it: one more part of the same
// desktop as the existing screen, as RandR monitors of one X display are.
// (Qt recreates a window moved between screens that are not siblings, and
// the widget stays hidden after that; no X11 set-up unplugs such a screen.)
class PluggedScreen : public QPlatformScreen {
public:
    explicit PluggedScreen(QRect geometry) : geometry_(geometry) {}
    [[nodiscard]] QList<QPlatformScreen*> virtualSiblings() const override
    {
        return {QGuiApplication::primaryScreen()->handle(), const_cast<PluggedScreen*>(this)};
    }
    [[nodiscard]] QRect geometry() const override { return geometry_; }
    [[nodiscard]] int depth() const override { return 32; }
    [[nodiscard]] QImage::Format format() const override { return QImage::Format_RGB32; }
    [[nodiscard]] QString name() const override { return QStringLiteral("plugged"); }

private:
    QRect geometry_;
};

enum class Change { Resolution, ScreenAdded, OwnScreenRemoved };

QAbstractButton* Button(tesmo::Form4& dialog, const QString& text)
{
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (button->text().remove(QLatin1Char('&')) == text)
            return button;
    }
    return nullptr;
}

// Empty when what the pattern window shows is the image it drew, with the
// background wherever the window has outgrown it.
QString ShownPictureProblem(tesmo::Form2& pattern, const QImage& drawn)
{
    const QImage shown = pattern.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected = drawn.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb want = x < expected.width() && y < expected.height() ? expected.pixel(x, y) : kWhite;
            if (shown.pixel(x, y) != want)
                return QStringLiteral("pixel %1,%2 of the %3x%4 window is %5, not %6")
                    .arg(x)
                    .arg(y)
                    .arg(shown.width())
                    .arg(shown.height())
                    .arg(shown.pixel(x, y), 8, 16)
                    .arg(want, 8, 16);
        }
    }
    return {};
}

} // namespace

class ScreenChanges : public QObject {
    Q_OBJECT

private slots:
    void patternSurvives_data();
    void patternSurvives();
};

void ScreenChanges::patternSurvives_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QSize>("resolution");
    QTest::newRow("resolution 1024x768 -> 1280x1024") << Change::Resolution << QSize(1280, 1024);
    QTest::newRow("resolution 1024x768 -> 800x600") << Change::Resolution << QSize(800, 600);
    QTest::newRow("a second screen plugged in") << Change::ScreenAdded << QSize();
    QTest::newRow("the pattern's own screen unplugged") << Change::OwnScreenRemoved << QSize();
}

void ScreenChanges::patternSurvives()
{
    QFETCH(Change, change);
    QFETCH(QSize, resolution);
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect original = primary->geometry();

    // The pattern opens on the screen under the pointer: put a plugged screen
    // there first when that is the one to be unplugged.
    PluggedScreen* plugged = nullptr;
    if (change == Change::OwnScreenRemoved) {
        plugged = new PluggedScreen(QRect(original.right() + 1, 0, 640, 480));
        QWindowSystemInterface::handleScreenAdded(plugged); // Qt owns it from here
        QCursor::setPos(plugged->geometry().center());
    }
    auto shell = std::make_unique<tesmo::Shell>();
    tesmo::Form2& pattern = shell->pattern();
    QVERIFY(QTest::qWaitForWindowExposed(&pattern));
    const QImage drawn = pattern.image().copy();
    const qint64 key = pattern.image().cacheKey();

    switch (change) {
    case Change::Resolution:
        QWindowSystemInterface::handleScreenGeometryChange(primary, QRect(QPoint(0, 0), resolution),
                                                           QRect(QPoint(0, 0), resolution));
        // A window manager then fits the full-screen window to the new size.
        QWindowSystemInterface::handleGeometryChange(pattern.windowHandle(), QRect(QPoint(0, 0), resolution));
        break;
    case Change::ScreenAdded:
        QWindowSystemInterface::handleScreenAdded(new PluggedScreen(QRect(original.right() + 1, 0, 800, 600)));
        break;
    case Change::OwnScreenRemoved:
        QWindowSystemInterface::handleScreenRemoved(plugged); // deletes it
        break;
    }
    QCoreApplication::processEvents();
    if (change == Change::Resolution)
        QTRY_COMPARE(pattern.size(), resolution);

    // The same picture, drawn once, still on screen.
    QVERIFY(pattern.isVisible());
    QCOMPARE(pattern.drawCount(), 1);
    QCOMPARE(pattern.image().cacheKey(), key);
    QString problem = ShownPictureProblem(pattern, drawn);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // The switching rules hold: the dialog replaces the pattern and "OK"
    // brings back the very same pattern.
    QTest::mouseClick(pattern.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    tesmo::Form4* dialog = shell->about();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(!pattern.isVisible());
    QAbstractButton* ok = Button(*dialog, QStringLiteral("OK"));
    QVERIFY(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    QTRY_VERIFY(pattern.isVisible());
    QVERIFY(!dialog->isVisible());
    QCOMPARE(pattern.drawCount(), 1);
    problem = ShownPictureProblem(pattern, drawn);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    shell.reset();
    if (change == Change::Resolution)
        QWindowSystemInterface::handleScreenGeometryChange(primary, original, original);
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary && screen->name() == QLatin1String("plugged"))
            QWindowSystemInterface::handleScreenRemoved(screen->handle());
    }
    QCoreApplication::processEvents();
}

int main(int argc, char** argv)
{
    tesmo::Application app(argc, argv);
    ScreenChanges test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_changes.moc"
