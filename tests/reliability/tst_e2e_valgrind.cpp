// SPDX-License-Identifier: MIT
// One whole session of the real program under valgrind's memcheck: start,
// pattern -> dialog -> pattern -> dialog -> "Exit". No block of the
// program's own may be definitely lost. Qt and the libraries below it keep
// some allocations for the process's lifetime; those are counted but only
// the program's own frames fail the test, unless valgrind.supp names the
// Qt frames that make them.

#include "dialog_geometry.h"
#include "program_driver.h"
#include "x_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

constexpr QSize kScreen{800, 600};
// Valgrind runs the program some thirty times slower.
constexpr int kSlowMs = 180000;

// A frame of the program's own code in a valgrind stack.
bool IsOwnFrame(const QString& line)
{
    return line.contains(QLatin1String("tesmo::")) || line.contains(QLatin1String(" main (main.cpp"));
}

bool IsStackLine(const QString& line)
{
    return line.contains(QLatin1String(" at 0x")) || line.contains(QLatin1String(" by 0x"));
}

} // namespace

class E2EValgrind : public QObject {
    Q_OBJECT

private slots:
    void sessionLeaksNothingOfItsOwn();
};

void E2EValgrind::sessionLeaksNothingOfItsOwn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // One log per process: the program may fork helpers before they exec.
    const QString log = dir.filePath(QStringLiteral("memcheck.%p.log"));
    XSession session({kScreen, true});
    START_SESSION(session);
    ProgramDriver program(
        session, session.launch(QStringLiteral("valgrind"),
                                {QStringLiteral("--tool=memcheck"), QStringLiteral("--leak-check=full"),
                                 QStringLiteral("--show-leak-kinds=definite"), QStringLiteral("--num-callers=40"),
                                 QStringLiteral("--suppressions=" TESMO_TEST_DATA "/valgrind.supp"),
                                 QStringLiteral("--log-file=") + log, QStringLiteral(TESMO_BINARY)}));
    QString error = program.waitForStart(kSlowMs);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (int trip = 0; trip < 2; ++trip) {
        program.clickWindow(program.patternWindow(), QPoint(5, 5));
        error = program.waitForOnly(true, kSlowMs);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (trip == 0) {
            QVERIFY(program.waitForFocus(program.dialogWindow(), kSlowMs));
            program.clickWindow(program.dialogWindow(), dialog::kOkButton.center());
            error = program.waitForOnly(false, kSlowMs);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }
    program.clickWindow(program.dialogWindow(), dialog::kExitButton.center());
    QVERIFY2(program.waitForExit(kSlowMs), "the program did not end after \"Exit\"");
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);

    QString text;
    for (const QFileInfo& info : QDir(dir.path()).entryInfoList({QStringLiteral("memcheck.*.log")}, QDir::Files)) {
        QFile file(info.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        text += QString::fromLocal8Bit(file.readAll());
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    // "N bytes in M blocks are definitely lost", or "N (D direct, I indirect) bytes ...".
    static const QRegularExpression record(
        QStringLiteral("== ([\\d,]+) (?:\\([^)]*\\) )?bytes in [\\d,]+ blocks are definitely lost"));
    QStringList own;
    qint64 elsewhere = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = record.match(lines.at(i));
        if (!match.hasMatch())
            continue;
        QStringList stack;
        for (qsizetype j = i + 1; j < lines.size() && IsStackLine(lines.at(j)); ++j)
            stack << lines.at(j);
        const bool mine = std::any_of(stack.begin(), stack.end(), IsOwnFrame);
        if (mine)
            own << lines.at(i) + QLatin1Char('\n') + stack.join(QLatin1Char('\n'));
        else
            elsewhere += match.captured(1).remove(QLatin1Char(',')).toLongLong();
    }
    const bool summary = std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains(QLatin1String("LEAK SUMMARY")) ||
               line.contains(QLatin1String("All heap blocks were freed"));
    });
    QVERIFY2(summary, "valgrind wrote no leak summary");
    qInfo("memcheck: %lld bytes definitely lost inside libraries, %lld records from the program's own code", elsewhere,
          qint64(own.size()));
    QVERIFY2(own.isEmpty(), qPrintable(own.join(QLatin1String("\n\n"))));
}

QTEST_GUILESS_MAIN(E2EValgrind)
#include "tst_e2e_valgrind.moc"
