// SPDX-License-Identifier: MIT
// The about dialog on screens whose fonts are scaled without Qt's own
// scaling, and on screens too small for it: every text whole in its control,
// the controls in their places at one scale, the dialog on the screen.

#include "about/form4.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <cmath>

namespace {

// The client area and the controls' places at 15 twips to the pixel.
constexpr QSize kClientSize(547, 179);
const QList<std::pair<const char*, QRect>> kPlaces = {
    {"Command1", {225, 122, 91, 26}}, {"Command2", {91, 123, 91, 26}}, {"Image2", {33, 23, 32, 32}},
    {"Label2", {90, 56, 159, 23}},    {"Label1", {90, 29, 273, 21}},   {"Image1", {388, 117, 120, 35}}};
// The buttons' border, inside which the caption has to fit.
constexpr int kButtonBorder = 2;

QScreen* ScreenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

} // namespace

class TestForm4Scales : public QObject {
    Q_OBJECT

private slots:
    void wholeAndOnScreen_data();
    void wholeAndOnScreen();
};

void TestForm4Scales::wholeAndOnScreen_data()
{
    QTest::addColumn<QString>("screen");
    // How much larger than at 96 dpi the client area is: the dpi's share,
    // or what fits the screen (the dialog, frame included, is 549 x 181).
    QTest::addColumn<double>("scale");
    QTest::newRow("96 dpi") << "dpi96" << 1.0;
    QTest::newRow("144 dpi, Qt's scaling off") << "dpi144" << 1.5;
    QTest::newRow("192 dpi, Qt's scaling off") << "dpi192" << 2.0;
    // 1920 x 1080 at a factor of 4: narrower than the dialog.
    QTest::newRow("480 x 270 logical pixels") << "small" << 480.0 / 549.0;
    QTest::newRow("288 dpi on 1024 x 768") << "dpi288-narrow" << 1024.0 / 549.0;
}

void TestForm4Scales::wholeAndOnScreen()
{
    QFETCH(QString, screen);
    QFETCH(double, scale);
    QScreen* target = ScreenNamed(screen);
    QVERIFY2(target, qPrintable(screen));
    tesmo::Form4 dialog;
    dialog.centreOn(*target);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // On the screen, "OK" and "Exit" with it.
    const QRect area = target->availableGeometry();
    QVERIFY2(
        area.contains(dialog.frameGeometry()),
        qPrintable(
            QStringLiteral("%1,%2 %3x%4").arg(dialog.x()).arg(dialog.y()).arg(dialog.width()).arg(dialog.height())));
    const auto& client = *dialog.findChild<QWidget*>(QStringLiteral("ClientArea"));
    QVERIFY(std::abs(client.width() - kClientSize.width() * scale) <= 1.0);
    QVERIFY(std::abs(client.height() - kClientSize.height() * scale) <= 1.0);
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

    // Every control where its place is at that scale, to the pixel.
    for (const auto& [name, place] : kPlaces) {
        const QWidget& control = *dialog.findChild<QWidget*>(QLatin1String(name));
        const QRect at = control.geometry();
        const QRectF expected(place.x() * scale, place.y() * scale, place.width() * scale, place.height() * scale);
        QVERIFY2(std::abs(at.x() - expected.x()) <= 1 && std::abs(at.y() - expected.y()) <= 1 &&
                     std::abs(at.width() - expected.width()) <= 1 && std::abs(at.height() - expected.height()) <= 1,
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                .arg(QLatin1String(name))
                                .arg(at.x())
                                .arg(at.y())
                                .arg(at.width())
                                .arg(at.height())));
        QVERIFY2(area.contains(QRect(control.mapToGlobal(QPoint(0, 0)), control.size())), name);
    }

    // Every text whole in its control, in the font it is drawn in.
    for (const char* name : {"Label1", "Label2"}) {
        const auto& label = *dialog.findChild<QLabel*>(QLatin1String(name));
        const QFontMetrics metrics = label.fontMetrics();
        QVERIFY2(metrics.horizontalAdvance(label.text()) <= label.width(), name);
        QVERIFY2(metrics.height() <= label.height(), name);
    }
    for (const char* name : {"Command1", "Command2"}) {
        const auto& button = *dialog.findChild<QPushButton*>(QLatin1String(name));
        const QFontMetrics metrics = button.fontMetrics();
        QVERIFY2(metrics.horizontalAdvance(button.text()) <= button.width() - 2 * kButtonBorder, name);
        QVERIFY2(metrics.height() <= button.height() - 2 * kButtonBorder, name);
    }
}

QTEST_MAIN(TestForm4Scales)
#include "tst_form4_scales.moc"
