// SPDX-License-Identifier: MIT
// The pictures as drawn at build time: the icon's little screen must show the
// test pattern exactly as the independent model has it for that size.

#include "reference_picture.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtTest>

namespace {

// Where the monitor's screen lies in each size of the icon.
QRect ScreenOf(int size)
{
    switch (size) {
    case 32:
        return {4, 5, 24, 16};
    case 48:
        return {6, 8, 36, 24};
    default:
        return {32, 40, 192, 128};
    }
}

} // namespace

class TestPictures : public QObject {
    Q_OBJECT

private slots:
    void iconShowsThePattern_data();
    void iconShowsThePattern();
    void logoIs24BitColour();
};

void TestPictures::iconShowsThePattern_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("32") << 32;
    QTest::newRow("48") << 48;
    QTest::newRow("256") << 256;
}

void TestPictures::iconShowsThePattern()
{
    QFETCH(int, size);
    const QImage icon(QStringLiteral(TESMO_PICTURES_DIR "/tesmo-%1.png").arg(size));
    QCOMPARE(icon.size(), QSize(size, size));
    // 256 colours with a transparency mask: an 8-bit palette, and each pixel
    // either fully transparent or fully opaque.
    QCOMPARE(icon.format(), QImage::Format_Indexed8);
    QVERIFY(icon.colorCount() <= 256);
    for (QRgb colour : icon.colorTable())
        QVERIFY(qAlpha(colour) == 0 || qAlpha(colour) == 255);
    const QRect screen = ScreenOf(size);
    const QImage miniature = icon.copy(screen).convertToFormat(QImage::Format_RGB32);
    const QImage expected = reference::ExpectedPicture(screen.width(), screen.height(), qRgb(255, 255, 255));
    const QString difference = reference::Compare(miniature, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The monitor stands on a transparent background.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(size - 1, size - 1)), 0);
}

void TestPictures::logoIs24BitColour()
{
    QFile file(QStringLiteral(TESMO_PICTURES_DIR "/quenlor-logo.png"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    // IHDR: width, height, bit depth 8, colour type 2 (RGB, no alpha).
    QVERIFY(png.size() > 26);
    QCOMPARE(qFromBigEndian<quint32>(png.constData() + 16), 120u);
    QCOMPARE(qFromBigEndian<quint32>(png.constData() + 20), 35u);
    QCOMPARE(int(png.at(24)), 8);
    QCOMPARE(int(png.at(25)), 2);
    const QImage logo = QImage::fromData(png);
    QVERIFY(!logo.hasAlphaChannel());
}

QTEST_GUILESS_MAIN(TestPictures)
#include "tst_pictures.moc"
