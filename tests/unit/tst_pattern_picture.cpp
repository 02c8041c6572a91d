// SPDX-License-Identifier: MIT
// The finished picture: the command list played into an image, compared
// pixel for pixel with the independent model of the picture, and a few
// landmarks worked out by hand that check the model itself.

#include "pattern/pattern_painter.h"
#include "reference_picture.h"

#include <QtTest>

namespace {

// Not white, so that a background showing where a box belongs is seen.
constexpr QRgb kTinted = qRgb(0x12, 0x9a, 0xc4);
constexpr QRgb kWhite = qRgb(255, 255, 255);

// Formats other than 32-bit RGB take the painter's general path, which must
// give the same picture as the fast one.
QImage Render(int width, int height, QRgb background, QImage::Format format)
{
    // The layout depends on the size alone; the background and the pixel format come in only when
    // it is drawn, so both paths below play the same layout.
    const tesmo::PatternLayout layout = tesmo::ComputeLayout(static_cast<float>(width), static_cast<float>(height));
    if (format == QImage::Format_RGB32)
        return tesmo::DrawPattern(layout, background);
    // QImage leaves the pixels of a new image uninitialised, so this path gives a stable picture
    // only if DrawPattern covers the whole image, background included.
    QImage image(width, height, format);
    tesmo::DrawPattern(layout, background, image);
    return image;
}

// The landmarks go up by 17 a step: step 1 is 17, step 14 is 14 * 17 = 238, and the next would be
// 255, the white that follows.
QRgb Grey(int level)
{
    return qRgb(level, level, level);
}

} // namespace

// QtTest pairs each test with its rows by name: a slot ending in _data runs first, then the slot
// without that ending runs once for each row. Renaming one of a pair means renaming the other.
class PatternPicture : public QObject {
    Q_OBJECT

private slots:
    void matchesReference_data();
    void matchesReference();
    void landmarks_data();
    void landmarks();
};

void PatternPicture::matchesReference_data()
{
    // QFETCH finds a column by its name and type at run time, so a mismatch with
    // matchesReference() fails the test rather than the build.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRgb>("background");
    QTest::addColumn<QImage::Format>("format");

    const QList<QSize> sizes = {
        {1024, 768},
        {800, 600},
        {1280, 1024},
        {1400, 1050},
        {1366, 768},
        // Narrow surfaces where steps and bars shrink to nothing and overlap.
        {1, 1},
        {2, 2},
        {3, 3},
        {7, 7},
        {17, 17},
        {33, 5},
        // Odd heights, and either side of a multiple of 7 and of 16.
        {111, 9},
        {113, 31},
        {1023, 767},
        {1025, 769},
        {640, 1},
        {1, 480},
    };
    for (const QSize& size : sizes) {
        const QByteArray name = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
        // Every size is drawn twice, once for each path in Render(), so a failing row's name tells
        // which path went wrong.
        QTest::newRow(name + " tinted") << size << kTinted << QImage::Format_RGB32;
        QTest::newRow(name + " tinted, 24-bit") << size << kTinted << QImage::Format_RGB888;
    }
    // On white, a missing white box would not show; the same two sizes are in the tinted list
    // above for that reason too.
    QTest::newRow("1400x1050 white") << QSize(1400, 1050) << kWhite << QImage::Format_RGB32;
    QTest::newRow("1366x768 white") << QSize(1366, 768) << kWhite << QImage::Format_RGB32;
}

void PatternPicture::matchesReference()
{
    QFETCH(QSize, size);
    QFETCH(QRgb, background);
    QFETCH(QImage::Format, format);
    const QImage actual = Render(size.width(), size.height(), background, format);
    // The model is not told the format, so the 32-bit and the 24-bit picture are held to the same
    // pixels.
    const QImage expected = reference::ExpectedPicture(size.width(), size.height(), background);
    const QString difference = reference::Compare(actual, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void PatternPicture::landmarks_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QRgb>("colour");

    // The rows split at quarters of the height: 768 / 4 = 192 is still a row of the grey band, the
    // stripes take rows 193 to 575, and the bars start at 768 * 3 / 4 = 576.
    const QSize xga(1024, 768);
    QTest::newRow("1024: first step") << xga << QPoint(0, 0) << Grey(0);
    QTest::newRow("1024: step 1 starts at 64") << xga << QPoint(64, 192) << Grey(17);
    QTest::newRow("1024: step 14 ends at 959") << xga << QPoint(959, 100) << Grey(238);
    QTest::newRow("1024: white from 960") << xga << QPoint(960, 0) << kWhite;
    QTest::newRow("1024: stripe band starts at row 193") << xga << QPoint(0, 193) << qRgb(0, 0, 0);
    QTest::newRow("1024: odd column shows the background") << xga << QPoint(1, 300) << kTinted;
    QTest::newRow("1024: last stripe at 1022") << xga << QPoint(1022, 575) << qRgb(0, 0, 0);
    QTest::newRow("1024: right-most column bare") << xga << QPoint(1023, 400) << kTinted;
    QTest::newRow("1024: bars from row 576") << xga << QPoint(0, 576) << kWhite;
    // A bar is 1024 / 7 = 146.29 wide, rounded to 146, and bar n starts at n * 146.
    QTest::newRow("1024: yellow from 146") << xga << QPoint(146, 700) << qRgb(255, 255, 0);
    QTest::newRow("1024: cyan from 292") << xga << QPoint(292, 700) << qRgb(0, 255, 255);
    QTest::newRow("1024: green from 438") << xga << QPoint(438, 700) << qRgb(0, 255, 0);
    QTest::newRow("1024: magenta from 584") << xga << QPoint(584, 700) << qRgb(255, 0, 255);
    QTest::newRow("1024: red from 730") << xga << QPoint(730, 700) << qRgb(255, 0, 0);
    QTest::newRow("1024: red to 875") << xga << QPoint(875, 767) << qRgb(255, 0, 0);
    // The last bar starts at 6 * 146 = 876 and takes what rounding left over: 148 columns instead
    // of 146.
    QTest::newRow("1024: blue from 876") << xga << QPoint(876, 767) << qRgb(0, 0, 255);
    QTest::newRow("1024: blue to the edge") << xga << QPoint(1023, 767) << qRgb(0, 0, 255);

    QTest::newRow("800: blue from 684") << QSize(800, 600) << QPoint(684, 450) << qRgb(0, 0, 255);
    QTest::newRow("800: red to 683") << QSize(800, 600) << QPoint(683, 450) << qRgb(255, 0, 0);
    // The bar's width is rounded before it is multiplied: 1280 / 7 = 182.86 becomes 183, and 6 *
    // 183 = 1098. Cutting it off would give 1092, and rounding only the product 1097.
    QTest::newRow("1280: blue from 1098") << QSize(1280, 1024) << QPoint(1098, 768) << qRgb(0, 0, 255);
    QTest::newRow("1280: stripes to row 767") << QSize(1280, 1024) << QPoint(2, 767) << qRgb(0, 0, 0);

    // Here both divisions of the height end in a half: 1050 / 4 = 262.5 and 1050 * 3 / 4 = 787.5,
    // which puts the first bar row at 788.
    const QSize sxga(1400, 1050);
    QTest::newRow("1400: grey band to row 262") << sxga << QPoint(0, 262) << Grey(0);
    QTest::newRow("1400: stripes from row 263") << sxga << QPoint(0, 263) << qRgb(0, 0, 0);
    QTest::newRow("1400: stripes to row 787") << sxga << QPoint(0, 787) << qRgb(0, 0, 0);
    QTest::newRow("1400: bars from row 788") << sxga << QPoint(0, 788) << kWhite;
    // A step is 1400 / 16 = 87.5 wide, rounded up to 88, so the fifteen steps end before column 15
    // * 88 = 1320 and white gets the remaining 80.
    QTest::newRow("1400: step 14 ends at 1319") << sxga << QPoint(1319, 0) << Grey(238);
    QTest::newRow("1400: white from 1320") << sxga << QPoint(1320, 0) << kWhite;

    const QSize wxga(1366, 768);
    // Here the step rounds down: 1366 / 16 = 85.375 becomes 85, and 15 * 85 = 1275 leaves 91
    // columns of white.
    QTest::newRow("1366: step 14 ends at 1274") << wxga << QPoint(1274, 0) << Grey(238);
    QTest::newRow("1366: white from 1275") << wxga << QPoint(1275, 0) << kWhite;
    QTest::newRow("1366: white to 1365") << wxga << QPoint(1365, 192) << kWhite;
    QTest::newRow("1366: last stripe at 1364") << wxga << QPoint(1364, 300) << qRgb(0, 0, 0);
    QTest::newRow("1366: right-most column bare") << wxga << QPoint(1365, 300) << kTinted;
    QTest::newRow("1366: blue from 1170") << wxga << QPoint(1170, 600) << qRgb(0, 0, 255);

    // Two pixels wide: one stripe at column 0, none at the right-most column.
    QTest::newRow("2x8: stripe at 0") << QSize(2, 8) << QPoint(0, 3) << qRgb(0, 0, 0);
    QTest::newRow("2x8: column 1 bare") << QSize(2, 8) << QPoint(1, 3) << kTinted;
    // One pixel wide: no stripe at all.
    QTest::newRow("1x8: no stripe") << QSize(1, 8) << QPoint(0, 3) << kTinted;
    // Steps of width 0 still paint their first corner column; the last one wins.
    QTest::newRow("7x8: column 0 is step 14") << QSize(7, 8) << QPoint(0, 0) << Grey(238);
    // 7 / 16 rounds to 0, so all the steps start at column 0 and white is left with everything
    // from column 1.
    QTest::newRow("7x8: column 1 white") << QSize(7, 8) << QPoint(1, 0) << kWhite;
}

void PatternPicture::landmarks()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, pixel);
    QFETCH(QRgb, colour);
    const QImage actual = Render(size.width(), size.height(), kTinted, QImage::Format_RGB32);
    // The masks drop the alpha byte, so only red, green and blue count.
    QCOMPARE(actual.pixel(pixel) & 0xFFFFFF, colour & 0xFFFFFF);
    // Painter and model are each compared with the value worked out by hand, not with each other,
    // so a mistake they share still fails here.
    QCOMPARE(reference::ExpectedPixel(pixel.x(), pixel.y(), size.width(), size.height(), kTinted) & 0xFFFFFF,
             colour & 0xFFFFFF);
}

// No application object is created: the pictures are made in QImage, without a window or an event
// loop.
QTEST_APPLESS_MAIN(PatternPicture)
#include "tst_pattern_picture.moc"
