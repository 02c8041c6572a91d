// SPDX-License-Identifier: MIT
// The dialog's one scale: the screen's dpi, within the screen.

#include "about/dialog_scale.h"

#include <QtTest>

namespace {

// The dialog at 96 dpi, its one-pixel frame included.
constexpr QSize kDialog(549, 181);

} // namespace

class TestDialogScale : public QObject {
    Q_OBJECT

private slots:
    void scale_data();
    void scale();
    void placesKeepMeeting_data();
    void placesKeepMeeting();
};

void TestDialogScale::scale_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<double>("expected");
    QTest::newRow("96 dpi") << 96.0 << QSize(1920, 1080) << 1.0;
    QTest::newRow("120 dpi") << 120.0 << QSize(1920, 1080) << 1.25;
    QTest::newRow("144 dpi") << 144.0 << QSize(1920, 1080) << 1.5;
    QTest::newRow("192 dpi") << 192.0 << QSize(1920, 1080) << 2.0;
    // Below 96 dpi the dialog keeps its size, texts and all.
    QTest::newRow("72 dpi") << 72.0 << QSize(1920, 1080) << 1.0;
    QTest::newRow("192 dpi, narrow screen") << 192.0 << QSize(1024, 768) << 1024.0 / 549;
    QTest::newRow("192 dpi, low screen") << 192.0 << QSize(1920, 300) << 300.0 / 181;
    QTest::newRow("96 dpi, screen narrower than the dialog") << 96.0 << QSize(480, 270) << 480.0 / 549;
    QTest::newRow("just fits") << 96.0 << QSize(549, 181) << 1.0;
    QTest::newRow("no screen area known") << 144.0 << QSize() << 1.5;
}

void TestDialogScale::scale()
{
    QFETCH(double, dpi);
    QFETCH(QSize, available);
    QFETCH(double, expected);
    QCOMPARE(tesmo::DialogScale(dpi, available, kDialog), expected);
}

void TestDialogScale::placesKeepMeeting_data()
{
    QTest::addColumn<double>("scale");
    for (const double scale : {1.0, 1.25, 1.5, 2.0, 480.0 / 549, 1024.0 / 549})
        QTest::newRow(qPrintable(QString::number(scale))) << scale;
}

// Two places side by side and one below still touch, and the scaled place
// stays within a pixel of the exact one.
void TestDialogScale::placesKeepMeeting()
{
    QFETCH(double, scale);
    const QRect left(91, 123, 91, 26);
    const QRect right(182, 123, 43, 26);
    const QRect below(91, 149, 91, 7);
    QCOMPARE(tesmo::Scaled(left, scale).right() + 1, tesmo::Scaled(right, scale).left());
    QCOMPARE(tesmo::Scaled(left, scale).bottom() + 1, tesmo::Scaled(below, scale).top());
    const QRect scaled = tesmo::Scaled(left, scale);
    QVERIFY(std::abs(scaled.x() - left.x() * scale) <= 0.5);
    QVERIFY(std::abs(scaled.width() - left.width() * scale) <= 1.0);
    if (scale == 1.0)
        QCOMPARE(scaled, left);
}

QTEST_APPLESS_MAIN(TestDialogScale)
#include "tst_dialog_scale.moc"
