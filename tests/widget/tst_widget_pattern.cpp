// SPDX-License-Identifier: MIT
// The pattern window on the offscreen platform, for one screen layout per
// process: which screen it covers, the picture it draws there in device
// pixels, and what it ignores (keys, close requests, hiding).
//
//   widget_pattern LAYOUT [Qt Test options]

#include "offscreen_screens.h"
#include "reference_picture.h"

#include "pattern/form2.h"
#include "platform/screens.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

constexpr QPoint kOffAllScreens(30000, 30000);

struct Layout {
    QByteArray name;
    QList<offscreen::Screen> screens;
    QByteArray scaleFactor; // QT_SCALE_FACTOR, empty for none
    QPoint pointer;         // where the mouse pointer is when the program starts
    // What the pattern window must do: the screen it covers, its geometry in
    // Qt's logical pixels, the picture's size in device pixels and its ratio.
    QString screen;
    QRect geometry;
    QSize deviceSize;
    qreal ratio = 1.0;
};

const QList<Layout>& Layouts()
{
    static const QList<Layout> layouts = {
        {"single", {{"A", {0, 0, 1400, 1050}, 1.0}}, {}, {700, 500}, "A", {0, 0, 1400, 1050}, {1400, 1050}, 1.0},
        // The platform's ratio: the screen is 1400x1050 logical pixels and
        // twice (one and a half times) that in device pixels.
        {"dpr2", {{"A", {0, 0, 1400, 1050}, 2.0}}, {}, {700, 500}, "A", {0, 0, 1400, 1050}, {2800, 2100}, 2.0},
        {"dpr1.5", {{"A", {0, 0, 1400, 1050}, 1.5}}, {}, {700, 500}, "A", {0, 0, 1400, 1050}, {2100, 1575}, 1.5},
        // Qt's own scale factor: 1366 / 1.5 is no whole number of logical
        // pixels, yet the picture must still be 1366 device pixels wide.
        {"scale1.5", {{"A", {0, 0, 1366, 768}, 1.0}}, "1.5", {100, 100}, "A", {0, 0, 911, 512}, {1366, 768}, 1.5},
        {"scale2", {{"A", {0, 0, 1024, 768}, 1.0}}, "2", {100, 100}, "A", {0, 0, 512, 384}, {1024, 768}, 2.0},
        // The pointer decides, not the primary screen.
        {"pointer-on-second",
         {{"A", {0, 0, 1024, 768}, 1.0}, {"B", {1024, 0, 1400, 1050}, 1.0}},
         {},
         {1500, 600},
         "B",
         {1024, 0, 1400, 1050},
         {1400, 1050},
         1.0},
        {"pointer-on-second-hidpi",
         {{"A", {0, 0, 1024, 768}, 1.0}, {"B", {1024, 0, 1400, 1050}, 2.0}},
         {},
         {1500, 600},
         "B",
         {1024, 0, 1400, 1050},
         {2800, 2100},
         2.0},
        {"pointer-on-first",
         {{"A", {0, 0, 1024, 768}, 1.0}, {"B", {1024, 0, 1400, 1050}, 1.0}},
         {},
         {10, 10},
         "A",
         {0, 0, 1024, 768},
         {1024, 768},
         1.0},
        {"pointer-off-screens",
         {{"A", {0, 0, 1024, 768}, 1.0}, {"B", {1024, 0, 1400, 1050}, 1.0}},
         {},
         kOffAllScreens,
         "A",
         {0, 0, 1024, 768},
         {1024, 768},
         1.0},
    };
    return layouts;
}

const Layout* FindLayout(const QByteArray& name)
{
    for (const Layout& layout : Layouts()) {
        if (layout.name == name)
            return &layout;
    }
    return nullptr;
}

constexpr QRgb kWhite = qRgb(255, 255, 255);

} // namespace

class WidgetPattern : public QObject {
    Q_OBJECT

public:
    explicit WidgetPattern(const Layout& layout) : layout_(layout) {}

private slots:
    void initTestCase();
    void coversTheScreenUnderThePointer();
    void imageIsThePicture();
    void screenShowsThePicture();
    void drawnOnceAcrossHideAndShow();
    void keysChangeNothing_data();
    void keysChangeNothing();
    void closeRequestIsIgnored_data();
    void closeRequestIsIgnored();

private:
    // What the window shows, in device pixels, as far as the screen reaches.
    QImage shownPicture() const;
    void verifyUnchanged();

    const Layout& layout_;
    QImage expected_;
    std::unique_ptr<tesmo::Form2> window_;
    qint64 firstImageKey_ = 0;
};

void WidgetPattern::initTestCase()
{
    QCursor::setPos(layout_.pointer);
    expected_ = reference::ExpectedPicture(layout_.deviceSize.width(), layout_.deviceSize.height(), kWhite);
    window_ = std::make_unique<tesmo::Form2>();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    firstImageKey_ = window_->image().cacheKey();
}

QImage WidgetPattern::shownPicture() const
{
    // The window painted into a screen's worth of device pixels at the
    // screen's ratio, as a real platform composes it. Neither QWidget::grab()
    // nor the offscreen platform's screenshot can stand for that: grab()
    // paints at the window's own ratio, which Qt 6.8's offscreen platform
    // leaves at 1 whatever the screen's, and the platform's backing store
    // is sized in its own pixels, not the screen's device pixels. Where the
    // logical size times the ratio overshoots the screen (911 x 1.5 =
    // 1366.5), the extra device column lies beyond the screen's edge and is
    // not part of the picture.
    const qreal ratio = window_->screen()->devicePixelRatio();
    const QSizeF device = QSizeF(window_->size()) * ratio;
    QImage shown(qCeil(device.width()), qCeil(device.height()), QImage::Format_RGB32);
    shown.setDevicePixelRatio(ratio);
    shown.fill(Qt::black);
    window_->render(&shown);
    return shown.copy(QRect(QPoint(0, 0), layout_.deviceSize));
}

void WidgetPattern::coversTheScreenUnderThePointer()
{
    QVERIFY(window_->isVisible());
    QVERIFY(window_->isFullScreen());
    QVERIFY(window_->windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(window_->screen()->name(), layout_.screen);
    QCOMPARE(window_->geometry(), layout_.geometry);
    QCOMPARE(window_->windowHandle()->screen()->name(), layout_.screen);
}

void WidgetPattern::imageIsThePicture()
{
    QCOMPARE(tesmo::DevicePixelSize(*window_->screen()), layout_.deviceSize);
    const QImage& image = window_->image();
    QCOMPARE(image.size(), layout_.deviceSize);
    QCOMPARE(image.devicePixelRatio(), layout_.ratio);
    const QString difference = reference::Compare(image, expected_);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(window_->drawCount(), 1);
}

void WidgetPattern::screenShowsThePicture()
{
    QCOMPARE(window_->screen()->devicePixelRatio(), layout_.ratio);
    const QSizeF device = QSizeF(window_->size()) * layout_.ratio;
    QVERIFY(qCeil(device.width()) >= layout_.deviceSize.width());
    QVERIFY(qCeil(device.height()) >= layout_.deviceSize.height());
    const QString difference = reference::Compare(shownPicture(), expected_);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void WidgetPattern::verifyUnchanged()
{
    QVERIFY(window_->isVisible());
    QVERIFY(window_->isFullScreen());
    QCOMPARE(window_->geometry(), layout_.geometry);
    QCOMPARE(window_->drawCount(), 1);
    QCOMPARE(window_->image().cacheKey(), firstImageKey_);
    const QString difference = reference::Compare(shownPicture(), expected_);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void WidgetPattern::drawnOnceAcrossHideAndShow()
{
    for (int round = 0; round < 3; ++round) {
        window_->setVisible(false);
        QTRY_VERIFY(!window_->isVisible());
        window_->setVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        verifyUnchanged();
    }
}

void WidgetPattern::keysChangeNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Escape") << int{Qt::Key_Escape} << int{Qt::NoModifier};
    QTest::newRow("Return") << int{Qt::Key_Return} << int{Qt::NoModifier};
    QTest::newRow("Enter") << int{Qt::Key_Enter} << int{Qt::KeypadModifier};
    QTest::newRow("Space") << int{Qt::Key_Space} << int{Qt::NoModifier};
    QTest::newRow("Q") << int{Qt::Key_Q} << int{Qt::NoModifier};
    QTest::newRow("Ctrl+Q") << int{Qt::Key_Q} << int{Qt::ControlModifier};
    QTest::newRow("Ctrl+W") << int{Qt::Key_W} << int{Qt::ControlModifier};
    QTest::newRow("Alt+F4") << int{Qt::Key_F4} << int{Qt::AltModifier};
    QTest::newRow("F11") << int{Qt::Key_F11} << int{Qt::NoModifier};
    QTest::newRow("Tab") << int{Qt::Key_Tab} << int{Qt::NoModifier};
}

void WidgetPattern::keysChangeNothing()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QTest::keyClick(window_->windowHandle(), static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QTest::keyClick(window_.get(), static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QCoreApplication::processEvents();
    verifyUnchanged();
}

void WidgetPattern::closeRequestIsIgnored_data()
{
    QTest::addColumn<bool>("fromWindowSystem");
    QTest::newRow("QWidget::close") << false;
    QTest::newRow("window-system close request") << true;
}

void WidgetPattern::closeRequestIsIgnored()
{
    QFETCH(bool, fromWindowSystem);
    const QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
    if (fromWindowSystem)
        QVERIFY(!window_->windowHandle()->close());
    else
        QVERIFY(!window_->close());
    QCoreApplication::processEvents();
    QCOMPARE(lastWindowClosed.count(), 0);
    QVERIFY(window_->windowHandle()->handle());
    verifyUnchanged();
}

int main(int argc, char** argv)
{
    const QByteArray name = offscreen::TakeFirstArgument(argc, argv);
    const Layout* layout = FindLayout(name);
    if (!layout) {
        std::fprintf(stderr, "usage: %s LAYOUT [Qt Test options]; layouts:", argv[0]);
        for (const Layout& l : Layouts())
            std::fprintf(stderr, " %s", l.name.constData());
        std::fprintf(stderr, "\n");
        return 2;
    }
    const QTemporaryDir dir;
    if (!dir.isValid() || !offscreen::UseScreens(layout->screens, layout->scaleFactor, dir)) {
        std::fprintf(stderr, "cannot write the screen layout\n");
        return 2;
    }
    QApplication app(argc, argv);
    WidgetPattern test(*layout);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_widget_pattern.moc"
