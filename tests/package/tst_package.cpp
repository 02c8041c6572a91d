// SPDX-License-Identifier: MIT
// The Debian package as scripts/package builds it: lintian's verdict, what
// the package holds, the unpacked program: hardened, and showing the exact
// pattern on a real X server; and the package installed with apt into a clean
// root of the release it was built on (scripts/release-root), depending on
// the Qt ABI that release's Qt provides, its program started from /usr/bin.

#include "reference_picture.h"
#include "x_session.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

constexpr int kPackageBuildMs = 20 * 60 * 1000;
constexpr int kToolMs = 120000;
constexpr int kScreenWaitMs = 30000;
// A copy of a release root and an install from its own archive cache.
constexpr int kRootMs = 10 * 60 * 1000;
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

constexpr const char* kNeedsRoot = "installing into a root takes root (chroot, mounts); scripts/test runs as root";
const QString kInRoot = QStringLiteral(TESMO_SOURCE_DIR "/tests/package/in_root.sh");

// The clean root of the release this runs on: the one scripts/release-root
// bind-mounts into the root of another release, or this machine's own.
QString CleanRoot(QString* error)
{
    QString given = qEnvironmentVariable("TESMO_CLEAN_ROOT");
    if (!given.isEmpty())
        return given;
    QSettings release(QStringLiteral("/etc/os-release"), QSettings::IniFormat);
    const QString codename = release.value(QStringLiteral("VERSION_CODENAME")).toString();
    const Run made = RunTool(QStringLiteral(TESMO_SOURCE_DIR "/scripts/release-root"),
                             {QStringLiteral("--clean-root"), codename}, kRootMs);
    if (made.status != 0) {
        *error = QStringLiteral("no clean root of %1: %2").arg(codename, Text(made.err.right(3000)));
        return {};
    }
    return Text(made.out).trimmed().section(QLatin1Char('\n'), -1);
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void lintianFindsNothingToWarnAbout();
    void holdsTheInstalledFiles_data();
    void holdsTheInstalledFiles();
    void installsWithAptIntoACleanRoot();
    void dependsOnTheQtItWasBuiltWith();
    void unpackedProgramIsHardened();
    void unpackedProgramShowsThePattern();
    void installedProgramShowsThePattern();

private:
    QString field(const QString& name) const;
    Run inRoot(const QStringList& command) const;

    QTemporaryDir output_;
    Run build_;
    QString deb_;
    QTemporaryDir unpacked_;
    QString program_;
    // On disk, not in /tmp, which may be memory: a whole root.
    QTemporaryDir root_{QStringLiteral("/var/tmp/tesmo-package-root.XXXXXX")};
    bool installed_ = false;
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

Run TestPackage::inRoot(const QStringList& command) const
{
    return RunTool(kInRoot, QStringList{root_.path()} + command, kRootMs);
}

void TestPackage::installsWithAptIntoACleanRoot()
{
    if (geteuid() != 0)
        QSKIP(kNeedsRoot);
    QString error;
    const QString clean = CleanRoot(&error);
    QVERIFY2(!clean.isEmpty(), qPrintable(error));
    QVERIFY2(QFileInfo(clean + QStringLiteral("/usr/bin/apt-get")).isExecutable(), qPrintable(clean));
    QVERIFY(root_.isValid());
    // A copy, so that the cached root stays clean for the next run.
    const Run copy =
        RunTool(QStringLiteral("cp"), {QStringLiteral("-a"), clean + QStringLiteral("/."), root_.path()}, kRootMs);
    QVERIFY2(copy.status == 0, copy.err.constData());
    const QString inside = QStringLiteral("/root/") + QFileInfo(deb_).fileName();
    QVERIFY(QFile::copy(deb_, root_.path() + inside));
    // As a user installs a downloaded package: dependencies and recommended
    // packages from the release's archive (here: the root's own cache).
    const Run install = inRoot({QStringLiteral("apt-get"), QStringLiteral("install"), QStringLiteral("-y"), inside});
    QVERIFY2(install.status == 0, qPrintable(Text(install.out.right(4000)) + Text(install.err.right(3000))));
    const Run owner = inRoot({QStringLiteral("dpkg-query"), QStringLiteral("-S"), QStringLiteral("/usr/bin/tesmo")});
    QCOMPARE(Text(owner.out).trimmed(), QStringLiteral("tesmo: /usr/bin/tesmo"));
    const Run fonts = inRoot({QStringLiteral("dpkg-query"), QStringLiteral("-W"),
                              QStringLiteral("-f=${db:Status-Status}"), QStringLiteral("fonts-adf-gillius")});
    QCOMPARE(Text(fonts.out), QStringLiteral("installed"));
    installed_ = true;
}

void TestPackage::dependsOnTheQtItWasBuiltWith()
{
    const QString version = field(QStringLiteral("Version"));
    QVERIFY2(version.startsWith(QLatin1String(TESMO_SHORT_VERSION "-")), qPrintable(version));
    const QStringList depends = field(QStringLiteral("Depends")).split(QStringLiteral(", "));
    QVERIFY2(depends.contains(QStringLiteral("qt6-wayland")), qPrintable(depends.join(QLatin1Char('|'))));
    QVERIFY(field(QStringLiteral("Recommends")).contains(QLatin1String("fonts-adf-gillius")));

    // What the Qt core library's package installed beside the program
    // provides; exactly one of it, at the Qt the build used, is what the
    // package must depend on (the private platform API holds for that Qt
    // alone).
    if (geteuid() != 0)
        QSKIP(kNeedsRoot);
    QVERIFY2(installed_, "the package did not install into the clean root");
    const QString core = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6");
    const Run owner = inRoot({QStringLiteral("dpkg-query"), QStringLiteral("-S"), core});
    QVERIFY2(owner.status == 0, owner.err.constData());
    const QString package = Text(owner.out).section(QStringLiteral(": "), 0, 0);
    const Run provides =
        inRoot({QStringLiteral("dpkg-query"), QStringLiteral("-W"), QStringLiteral("-f=${Provides}"), package});
    QCOMPARE(provides.status, 0);
    const QStringList provided = Text(provides.out).trimmed().split(QStringLiteral(", "));
    QStringList qtAbi;
    for (const QString& dependency : depends) {
        if (provided.contains(dependency))
            qtAbi << dependency;
    }
    QVERIFY2(qtAbi.size() == 1,
             qPrintable(QStringLiteral("depends on %1 of what %2 provides (%3): %4")
                            .arg(qtAbi.size())
                            .arg(package, provided.join(QStringLiteral(", ")), depends.join(QStringLiteral(", ")))));
    QVERIFY2(qtAbi.first().endsWith(QStringLiteral(" (= %1)").arg(QLatin1String(QT_VERSION_STR))),
             qPrintable(qtAbi.first()));
    // Where the program works round the frame-callback race of Qt 6.3 to
    // 6.4.2, it calls into Qt's Wayland client library itself, and depends
    // on exactly the one installed beside it; elsewhere on none in
    // particular.
    const QString client =
        QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6WaylandClient.so.6");
    const Run clientOwner = inRoot({QStringLiteral("dpkg-query"), QStringLiteral("-S"), client});
    QVERIFY2(clientOwner.status == 0, clientOwner.err.constData());
    const QString clientPackage =
        Text(clientOwner.out).section(QStringLiteral(": "), 0, 0).section(QLatin1Char(':'), 0, 0);
    const Run clientVersion =
        inRoot({QStringLiteral("dpkg-query"), QStringLiteral("-W"), QStringLiteral("-f=${Version}"), clientPackage});
    QCOMPARE(clientVersion.status, 0);
    const QString pinned = QStringLiteral("%1 (= %2)").arg(clientPackage, Text(clientVersion.out).trimmed());
    QVERIFY2(depends.contains(pinned) == bool(TESMO_QT_FRAME_CALLBACK_RACE),
             qPrintable(QStringLiteral("%1 in %2").arg(pinned, depends.join(QStringLiteral(", ")))));
}

void TestPackage::unpackedProgramIsHardened()
{
    // The package build's own compiler and linker flags must keep what the
    // release build has, and the start without a display must stay clean.
    const Run check = RunTool(QStringLiteral("bash"),
                              {QStringLiteral(TESMO_SOURCE_DIR "/tests/reliability/check_hardening.sh"), program_});
    QVERIFY2(check.status == 0, check.out.constData());
}

namespace {

// Starts the program in a new X session of the given size; empty if the
// screen then shows the exact pattern while the program runs, else what is
// wrong.
QString ShowsThePattern(QSize size, const QString& program, const QStringList& arguments = {})
{
    XSession session({size, true});
    if (QString error = session.start(); !error.isEmpty())
        return error;
    auto app = session.launch(program, arguments);
    const auto stop = qScopeGuard([&] {
        app->kill();
        app->waitForFinished();
    });
    const QImage expected = reference::ExpectedPicture(size.width(), size.height(), kWhite);
    QImage shot;
    if (!session.waitForScreen(expected, kScreenWaitMs, &shot))
        return reference::Compare(shot, expected) + QLatin1Char(' ') + Text(app->readAllStandardError());
    return app->state() == QProcess::Running ? QString() : QStringLiteral("the program ended");
}

} // namespace

void TestPackage::unpackedProgramShowsThePattern()
{
    QCOMPARE(ShowsThePattern(QSize(1366, 768), program_), QString());
}

void TestPackage::installedProgramShowsThePattern()
{
    if (geteuid() != 0)
        QSKIP(kNeedsRoot);
    QVERIFY2(installed_, "the package did not install into the clean root");
    // The X server's abstract socket is reachable from the root, which
    // shares this network namespace.
    QCOMPARE(ShowsThePattern(QSize(1280, 1024), kInRoot, {root_.path(), QStringLiteral("/usr/bin/tesmo")}), QString());
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
