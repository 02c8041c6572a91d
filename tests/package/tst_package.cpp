// SPDX-License-Identifier: MIT
// The Debian package as scripts/package builds it: lintian's verdict, what
// the package holds and depends on, and the unpacked program: hardened, and
// showing the exact pattern on a real X server.

#include "reference_picture.h"
#include "x_session.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kPackageBuildMs = 20 * 60 * 1000;
constexpr int kToolMs = 120000;
constexpr int kScreenWaitMs = 30000;
constexpr QRgb kWhite = qRgb(255, 255, 255);

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run RunTool(const QString& program, const QStringList& arguments, int timeoutMs = kToolMs)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, (program + QStringLiteral(" did not finish: ") + process.errorString()).toLocal8Bit()};
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

QString Text(const QByteArray& bytes)
{
    return QString::fromLocal8Bit(bytes);
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void lintianFindsNothingToWarnAbout();
    void holdsTheInstalledFiles_data();
    void holdsTheInstalledFiles();
    void dependsOnTheQtItWasBuiltWith();
    void unpackedProgramIsHardened();
    void unpackedProgramShowsThePattern();

private:
    QString field(const QString& name) const;

    QTemporaryDir output_;
    Run build_;
    QString deb_;
    QTemporaryDir unpacked_;
    QString program_;
};

void TestPackage::initTestCase()
{
    QVERIFY(output_.isValid());
    build_ = RunTool(QStringLiteral(TESMO_SOURCE_DIR "/scripts/package"), {output_.path()}, kPackageBuildMs);
    const QString log = Text(build_.err).right(6000);
    QVERIFY2(build_.status == 0, qPrintable(log));
    // The last line on standard output is the package, in the folder asked for.
    deb_ = Text(build_.out).trimmed().section(QLatin1Char('\n'), -1);
    QVERIFY2(deb_.endsWith(QLatin1String(".deb")) && QFileInfo(deb_).isFile(), qPrintable(deb_));
    QCOMPARE(QFileInfo(deb_).absolutePath(), QDir(output_.path()).absolutePath());

    QVERIFY(unpacked_.isValid());
    const Run unpack = RunTool(QStringLiteral("dpkg"), {QStringLiteral("-x"), deb_, unpacked_.path()});
    QVERIFY2(unpack.status == 0, unpack.err.constData());
    program_ = unpacked_.filePath(QStringLiteral("usr/bin/tesmo"));
    QVERIFY(QFileInfo(program_).isExecutable());
}

QString TestPackage::field(const QString& name) const
{
    const Run run = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb_, name});
    return run.status == 0 ? Text(run.out).simplified() : QString();
}

void TestPackage::lintianFindsNothingToWarnAbout()
{
    // Errors and warnings (E:, W:) fail the build already; nothing else may
    // show either, informational and pedantic findings included.
    static const QRegularExpression finding(QStringLiteral("^[EWIPX]: tesmo.*$"), QRegularExpression::MultilineOption);
    QStringList findings;
    for (auto match = finding.globalMatch(Text(build_.err)); match.hasNext();)
        findings << match.next().captured();
    QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
}

void TestPackage::holdsTheInstalledFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("program") << QStringLiteral("./usr/bin/tesmo");
    QTest::newRow("manual page") << QStringLiteral("./usr/share/man/man1/tesmo.1.gz");
    QTest::newRow("copyright") << QStringLiteral("./usr/share/doc/tesmo/copyright");
    QTest::newRow("Debian changelog") << QStringLiteral("./usr/share/doc/tesmo/changelog.Debian.gz");
    QTest::newRow("release notes") << QStringLiteral("./usr/share/doc/tesmo/changelog.gz");
    QTest::newRow("desktop entry") << QStringLiteral("./usr/share/applications/com.quenlor.tesmo.desktop");
    QTest::newRow("metainfo") << QStringLiteral("./usr/share/metainfo/com.quenlor.tesmo.metainfo.xml");
    for (const int size : {32, 48, 256})
        QTest::addRow("icon %d", size)
            << QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/com.quenlor.tesmo.png").arg(size);
}

void TestPackage::holdsTheInstalledFiles()
{
    QFETCH(QString, path);
    const Run contents = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb_});
    QCOMPARE(contents.status, 0);
    const QRegularExpression entry(
        QStringLiteral("^-\\S+ \\S+ +[1-9]\\d* .* %1$").arg(QRegularExpression::escape(path)),
        QRegularExpression::MultilineOption);
    QVERIFY2(entry.match(Text(contents.out)).hasMatch(), qPrintable(Text(contents.out)));
}

void TestPackage::dependsOnTheQtItWasBuiltWith()
{
    const QString version = field(QStringLiteral("Version"));
    QVERIFY2(version.startsWith(QLatin1String(TESMO_SHORT_VERSION "-")), qPrintable(version));
    const QStringList depends = field(QStringLiteral("Depends")).split(QStringLiteral(", "));
    // The Qt installed here is the one the package was built with; its core
    // library names the exact ABI it provides.
    const Run provides = RunTool(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Provides}"),
                                                                QStringLiteral("libqt6core6")});
    QCOMPARE(provides.status, 0);
    static const QRegularExpression abi(QStringLiteral("qt6-base-abi \\(= [^)]+\\)"));
    const QString qtAbi = abi.match(Text(provides.out)).captured();
    QVERIFY2(!qtAbi.isEmpty(), provides.out.constData());
    QVERIFY2(depends.contains(qtAbi), qPrintable(depends.join(QLatin1Char('|')) + QLatin1String(" lacks ") + qtAbi));
    QVERIFY2(depends.contains(QStringLiteral("qt6-wayland")), qPrintable(depends.join(QLatin1Char('|'))));
    QVERIFY(field(QStringLiteral("Recommends")).contains(QLatin1String("fonts-adf-gillius")));
}

void TestPackage::unpackedProgramIsHardened()
{
    // The package build's own compiler and linker flags must keep what the
    // release build has, and the start without a display must stay clean.
    const Run check = RunTool(QStringLiteral("bash"),
                              {QStringLiteral(TESMO_SOURCE_DIR "/tests/reliability/check_hardening.sh"), program_});
    QVERIFY2(check.status == 0, check.out.constData());
}

void TestPackage::unpackedProgramShowsThePattern()
{
    const QSize size(1366, 768);
    XSession session({size, true});
    START_X_SESSION(session);
    auto app = session.launch(program_);
    const QImage expected = reference::ExpectedPicture(size.width(), size.height(), kWhite);
    QImage shot;
    const bool same = session.waitForScreen(expected, kScreenWaitMs, &shot);
    QVERIFY2(same,
             qPrintable(reference::Compare(shot, expected) + QLatin1Char(' ') + Text(app->readAllStandardError())));
    QCOMPARE(app->state(), QProcess::Running);
    app->kill();
    app->waitForFinished();
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
