// SPDX-License-Identifier: MIT
// What the installed program tells the desktop, and what the Windows
// executable would carry: checked with the platforms' own validators and
// tools, on the files as installed or compiled.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// Installs the built program once into a temporary prefix, then checks the files found there:
// their places, the desktop entry, the metainfo and the icons. The resource test stands apart: it
// compiles the Windows resource script and searches the resulting bytes. External tools run
// through RunTool, which turns a failed start, a crash or a timeout into a status of -1. The
// application id below names the desktop entry, the metainfo and the icons, so changing it here
// without the installed files breaks several tests.
const QString kAppId = QStringLiteral("com.quenlor.tesmo");

// The status stays -1 unless the tool exits normally, so a test for 0 also covers a tool that
// never ran.
struct Run {
    int status = -1;
    QString output;
};

Run RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Waits at most two minutes. A program that is not installed also ends here, so a missing
    // validator fails its test instead of skipping it.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, program + QStringLiteral(" did not finish: ") + process.errorString()};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

// The text's UTF-16 code units in the host's byte order, without a terminator. On a little-endian
// host "1.00" becomes the eight bytes 31 00 2e 00 30 00 30 00, the form in which resource strings
// are stored.
QByteArray Utf16(const char* text)
{
    const QString string = QString::fromLatin1(text);
    return QByteArray(reinterpret_cast<const char*>(string.utf16()), string.size() * 2);
}

} // namespace

class TestMetadata : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installedInTheStandardPlaces_data();
    void installedInTheStandardPlaces();
    void desktopEntryValidates();
    void metainfoValidatesAndCarriesTheVersion();
    void iconsInEverySize_data();
    void iconsInEverySize();
    void windowsResourceCompiles();

private:
    // Filled by initTestCase, read by the tests of installed files, and removed with the test
    // object.
    QTemporaryDir prefix_;
};

// Qt Test calls this before the other slots and skips them if it fails, so they can rely on a
// finished install.
void TestMetadata::initTestCase()
{
    QVERIFY(prefix_.isValid());
    const Run install =
        RunTool(QStringLiteral(TESMO_CMAKE), {QStringLiteral("--install"), QStringLiteral(TESMO_BUILD_DIR),
                                              QStringLiteral("--prefix"), prefix_.path()});
    QVERIFY2(install.status == 0, qPrintable(install.output));
}

void TestMetadata::installedInTheStandardPlaces_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("program") << QStringLiteral("bin/tesmo");
    QTest::newRow("desktop entry") << QStringLiteral("share/applications/%1.desktop").arg(kAppId);
    QTest::newRow("metainfo") << QStringLiteral("share/metainfo/%1.metainfo.xml").arg(kAppId);
    QTest::newRow("manual page") << QStringLiteral("share/man/man1/tesmo.1");
}

void TestMetadata::installedInTheStandardPlaces()
{
    QFETCH(QString, path);
    QVERIFY2(QFile::exists(prefix_.filePath(path)), qPrintable(path));
}

void TestMetadata::desktopEntryValidates()
{
    const QString path = prefix_.filePath(QStringLiteral("share/applications/%1.desktop").arg(kAppId));
    const Run validation = RunTool(QStringLiteral("desktop-file-validate"), {path});
    // The output must be empty too, because the validator can print warnings and still exit with
    // 0.
    QVERIFY2(validation.status == 0 && validation.output.trimmed().isEmpty(), qPrintable(validation.output));
    const QSettings entry(path, QSettings::IniFormat);
    QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Name")).toString(), QStringLiteral("tesmo utility"));
    // What it starts and shows is what was installed.
    QVERIFY(QFileInfo(
                prefix_.filePath(QStringLiteral("bin/") + entry.value(QStringLiteral("Desktop Entry/Exec")).toString()))
                .isExecutable());
    // A bare icon name, looked up in the icon theme, so it must equal the base name of the
    // installed PNG files.
    QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Icon")).toString(), kAppId);
}

void TestMetadata::metainfoValidatesAndCarriesTheVersion()
{
    const QString path = prefix_.filePath(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(kAppId));
    // Without network access the result depends only on the file, not on whether its links can be
    // reached.
    const Run validation =
        RunTool(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), path});
    QVERIFY2(validation.status == 0, qPrintable(validation.output));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    // The text stops after the version's closing quote, so further attributes such as a date may
    // follow.
    QVERIFY(xml.contains("<release version=\"" TESMO_SHORT_VERSION "\""));
    // A byte comparison that includes line breaks and indentation: reformatting this element in
    // the metainfo file fails the test.
    QVERIFY(xml.contains("<developer id=\"example.quenlor\">\n    <name>Quenlor Corporation</name>\n  </developer>"));
    QVERIFY(xml.contains("<url type=\"homepage\">https://"));
    QVERIFY(xml.contains("<launchable type=\"desktop-id\">com.quenlor.tesmo.desktop</launchable>"));
}

void TestMetadata::iconsInEverySize_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("32") << 32;
    QTest::newRow("48") << 48;
    QTest::newRow("256") << 256;
}

void TestMetadata::iconsInEverySize()
{
    QFETCH(int, size);
    const QString path =
        prefix_.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId));
    const QImage icon(path);
    // A missing or unreadable file loads as a null image of size 0 x 0 and fails here.
    QCOMPARE(icon.size(), QSize(size, size));
    QCOMPARE(icon.format(), QImage::Format_Indexed8);
    // An indexed image has alpha only through its colour table, so this asks for a transparent
    // palette entry.
    QVERIFY(icon.hasAlphaChannel());
    // A transparent corner and an opaque centre, pixel (16, 16) at size 32, show that the
    // transparency is in the right place.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
}

void TestMetadata::windowsResourceCompiles()
{
    QTemporaryDir work;
    const QString res = work.filePath(QStringLiteral("tesmo.res"));
    // A cross tool, so the Windows resource can be checked on another platform.
    const Run compile =
        RunTool(QStringLiteral("x86_64-w64-mingw32-windres"),
                {QStringLiteral("--preprocessor=cpp"), QStringLiteral("-O"), QStringLiteral("res"),
                 QStringLiteral("-i"), QStringLiteral(TESMO_WINDOWS_RESOURCE), QStringLiteral("-o"), res});
    QVERIFY2(compile.status == 0, qPrintable(compile.output));
    QFile file(res);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();

    // VS_FIXEDFILEINFO: signature, structure version, then file and product
    // versions as most and least significant 32-bit halves.
    const qsizetype fixed = data.indexOf(QByteArray::fromHex("bd04effe"));
    // Six 32-bit words are read, 0 to 5, and the last ends at byte 24. indexOf gives -1 when the
    // signature is absent.
    QVERIFY(fixed >= 0 && fixed + 24 <= data.size());
    const auto word = [&](int index) {
        return qFromLittleEndian<quint32>(data.constData() + fixed + qsizetype{4} * index);
    };
    // Each half packs two 16-bit numbers, the higher first: version 1.0 is 1 << 16 | 0 =
    // 0x00010000.
    QCOMPARE(word(2), (1u << 16) | 0u); // file version 1.0
    QCOMPARE(word(3), (0u << 16) | 0u); //              .0.0
    QCOMPARE(word(4), (1u << 16) | 0u); // product version 1.0
    QCOMPARE(word(5), (0u << 16) | 0u); //                 .0.0

    for (const char* text : {"Quenlor Corporation", "tesmo utility", "1.00", "CompanyName", "ProductName",
                             "FileVersion", "ProductVersion"})
        QVERIFY2(data.contains(Utf16(text)), text);
    // The fixed block holds four numbers, but the readable strings must keep the short form.
    QVERIFY2(!data.contains(Utf16("1.0.0.0")), "version strings are \"1.00\"");

    // The program icon, as drawn for the other platforms.
    QFile icon(QStringLiteral(TESMO_PICTURES_DIR "/tesmo-32.png"));
    QVERIFY(icon.open(QIODevice::ReadOnly));
    // The PNG file must be embedded byte for byte; a converted or recompressed icon would not be
    // found.
    QVERIFY(data.contains(icon.readAll()));
}

// A core application is enough: QImage loads files without a display.
QTEST_GUILESS_MAIN(TestMetadata)
#include "tst_metadata.moc"
