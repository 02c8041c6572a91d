#include "reference_picture.h"
#include "x_session.h"

#include <QtTest>

class E2EPattern : public QObject {
    Q_OBJECT

private slots:
    void screenIsThePattern_data();
    void screenIsThePattern();
};

void E2EPattern::screenIsThePattern_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("windowManager");
    QTest::newRow("1400x1050 openbox") << QSize(1400, 1050) << true;
    QTest::newRow("1366x768 no window manager") << QSize(1366, 768) << false;
}

void E2EPattern::screenIsThePattern()
{
    QFETCH(QSize, size);
    QFETCH(bool, windowManager);
    XSession session({size, windowManager});
    START_X_SESSION(session);
    auto app = session.launch(QStringLiteral(TESMO_BINARY));
    const QImage expected = reference::ExpectedPicture(size.width(), size.height(), qRgb(255, 255, 255));
    QImage shot;
    const bool same = session.waitForScreen(expected, 10000, &shot);
    QVERIFY2(same, qPrintable(reference::Compare(shot, expected)));
    app->kill();
    app->waitForFinished();
}

QTEST_GUILESS_MAIN(E2EPattern)
#include "tst_e2e_pattern.moc"
