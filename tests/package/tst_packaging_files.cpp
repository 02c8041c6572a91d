// SPDX-License-Identifier: MIT
// The files the Debian package is made from, checked without building it:
// the manual page with both manual checkers, the release notes against the
// build's version, and debian/control against the package lists that
// scripts/run and scripts/package install.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

const QString kSourceDir = QStringLiteral(TESMO_SOURCE_DIR);
const QString kVersion = QStringLiteral(TESMO_SHORT_VERSION);

QString Source(const QString& path)
{
    return kSourceDir + QLatin1Char('/') + path;
}

QString ReadText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Package names of a list file: one a line, '#' starts a comment.
QSet<QString> PackageList(const QString& path)
{
    QSet<QString> names;
    for (QString line : ReadText(path).split(QLatin1Char('\n'))) {
        line = line.section(QLatin1Char('#'), 0, 0).trimmed();
        if (!line.isEmpty())
            names.insert(line);
    }
    return names;
}

// The package names of a relationship field of debian/control ("a (>= 1),
// b | c"), in every paragraph that has it; every alternative counts.
QSet<QString> ControlField(const QString& field)
{
    QString value;
    bool inField = false;
    for (const QString& line : ReadText(Source(QStringLiteral("debian/control"))).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))) {
            if (inField)
                value += line;
            continue;
        }
        inField = line.startsWith(field + QLatin1Char(':'));
        if (inField)
            value += QLatin1Char(',') + line.mid(field.size() + 1);
    }
    QSet<QString> names;
    static const QRegularExpression separator(QStringLiteral("[,|]"));
    for (const QString& relation : value.split(separator)) {
        const QString name = relation.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
        if (!name.isEmpty() && !name.startsWith(QLatin1Char('$')))
            names.insert(name);
    }
    return names;
}

QString Listed(const QSet<QString>& names)
{
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    return sorted.join(QLatin1Char(' '));
}

} // namespace

class TestPackagingFiles : public QObject {
    Q_OBJECT

private slots:
    void manualPagePassesItsCheckers_data();
    void manualPagePassesItsCheckers();
    void releaseNotesCarryTheVersion();
    void buildDependenciesAreInstalledByScriptsPackage();
    void buildListIsInDebianControl();
};

void TestPackagingFiles::manualPagePassesItsCheckers_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // man writes the page to standard output and its warnings to standard
    // error; mandoc's checker writes nothing but its findings.
    QTest::addColumn<bool>("pageOnStdout");
    const QString page = Source(QStringLiteral("data/tesmo.1"));
    QTest::newRow("mandoc -T lint") << QStringLiteral("mandoc")
                                    << QStringList{QStringLiteral("-T"), QStringLiteral("lint"), QStringLiteral("-W"),
                                                   QStringLiteral("style"), page}
                                    << false;
    QTest::newRow("man --warnings") << QStringLiteral("man")
                                    << QStringList{QStringLiteral("--warnings"), QStringLiteral("-E"),
                                                   QStringLiteral("UTF-8"), QStringLiteral("-l"), page}
                                    << true;
}

void TestPackagingFiles::manualPagePassesItsCheckers()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, pageOnStdout);
    QProcess checker;
    if (!pageOnStdout)
        checker.setProcessChannelMode(QProcess::MergedChannels);
    checker.start(program, arguments);
    QVERIFY2(checker.waitForFinished(60000), qPrintable(checker.errorString()));
    const QString findings = QString::fromLocal8Bit(pageOnStdout ? checker.readAllStandardError() : checker.readAll());
    QVERIFY2(findings.isEmpty(), qPrintable(findings));
    QCOMPARE(checker.exitStatus(), QProcess::NormalExit);
    QCOMPARE(checker.exitCode(), 0);
    if (pageOnStdout)
        QVERIFY(checker.readAllStandardOutput().contains("EXIT STATUS"));
}

void TestPackagingFiles::releaseNotesCarryTheVersion()
{
    // NEWS opens with the release this tree builds, dated as the metainfo's
    // release, which also says what it brought.
    const QString news = ReadText(Source(QStringLiteral("NEWS")));
    static const QRegularExpression heading(QStringLiteral("^tesmo (\\S+) \\((\\d{4}-\\d\\d-\\d\\d)\\)\n"));
    const QRegularExpressionMatch top = heading.match(news);
    QVERIFY2(top.hasMatch(), qPrintable(news.section(QLatin1Char('\n'), 0, 0)));
    QCOMPARE(top.captured(1), kVersion);

    const QString metainfo = ReadText(QStringLiteral(TESMO_METAINFO));
    static const QRegularExpression release(
        QStringLiteral("<release version=\"([^\"]+)\" date=\"([^\"]+)\">\\s*<description>\\s*<p>\\s*\\S"));
    const QRegularExpressionMatch first = release.match(metainfo);
    QVERIFY2(first.hasMatch(), qPrintable(metainfo));
    QCOMPARE(first.captured(1), kVersion);
    QCOMPARE(first.captured(2), top.captured(2));

    // The Debian package's upstream version, before its revision.
    const QString changelog = ReadText(Source(QStringLiteral("debian/changelog")));
    static const QRegularExpression entry(QStringLiteral("^tesmo \\((.+)-[^-]+\\) "));
    const QRegularExpressionMatch debian = entry.match(changelog);
    QVERIFY2(debian.hasMatch(), qPrintable(changelog.section(QLatin1Char('\n'), 0, 0)));
    QCOMPARE(debian.captured(1), kVersion);
}

void TestPackagingFiles::buildDependenciesAreInstalledByScriptsPackage()
{
    // On a fresh machine dpkg-buildpackage stops at the first build
    // dependency that scripts/package did not install.
    QSet<QString> installed = PackageList(Source(QStringLiteral("scripts/packages-build.txt")));
    installed.unite(PackageList(Source(QStringLiteral("scripts/packages-package.txt"))));
    QSet<QString> needed = ControlField(QStringLiteral("Build-Depends"));
    QVERIFY(needed.remove(QStringLiteral("debhelper-compat")));
    needed.insert(QStringLiteral("debhelper"));
    // Every package build needs these, whatever it declares.
    needed.unite({QStringLiteral("build-essential"), QStringLiteral("dpkg-dev")});
    QVERIFY2(!needed.isEmpty(), "no Build-Depends in debian/control");
    const QSet<QString> missing = needed - installed;
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not installed by scripts/package: ") + Listed(missing)));
}

void TestPackagingFiles::buildListIsInDebianControl()
{
    // What the build needs is a build dependency of the package, and what
    // running needs a dependency or recommendation of it; the compiler comes
    // with build-essential, which every package build has.
    QSet<QString> declared = ControlField(QStringLiteral("Build-Depends"));
    declared.unite(ControlField(QStringLiteral("Depends")));
    declared.unite(ControlField(QStringLiteral("Recommends")));
    declared.insert(QStringLiteral("g++"));
    const QSet<QString> missing = PackageList(Source(QStringLiteral("scripts/packages-build.txt"))) - declared;
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in debian/control: ") + Listed(missing)));
}

QTEST_GUILESS_MAIN(TestPackagingFiles)
#include "tst_packaging_files.moc"
