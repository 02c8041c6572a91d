// SPDX-License-Identifier: MIT
// The two windows changing places, driven through the shell with real clicks:
// every state of the program's life, the one-window-on-screen rule at every
// switch, and the end of the program.

#include "about/form4.h"
#include "app/shell.h"
#include "pattern/form2.h"

#include "dialog_geometry.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <vector>

namespace {

// Watches every hide of either window: the other one must already be on
// screen by then, or the user would have looked at nothing.
class OneWindowRule : public QObject {
public:
    // The filter sits on the application, so it sees the events of both windows, including a
    // dialog created later. Declare the rule after the shell: it then goes first and never
    // outlives its reference, and patternShows leaves out the show made while the shell was
    // constructed.
    explicit OneWindowRule(tesmo::Shell& shell) : shell_(shell) { qApp->installEventFilter(this); }
    ~OneWindowRule() override { qApp->removeEventFilter(this); }
    QStringList violations;
    int patternShows = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QWidget* pattern = &shell_.pattern();
        // Asked for again at every event, because it is null until the first click on the pattern
        // creates the dialog.
        QWidget* about = shell_.about();
        if (event->type() == QEvent::Show && watched == pattern)
            ++patternShows;
        if (event->type() == QEvent::Hide && (watched == pattern || (about && watched == about))) {
            QWidget* other = watched == pattern ? about : pattern;
            if (!other || !other->isVisible())
                violations << QStringLiteral("%1 hidden with nothing else on screen")
                                  .arg(QLatin1String(watched->metaObject()->className()));
        }
        // Only watching: false lets the event go on to its widget.
        return false;
    }

private:
    tesmo::Shell& shell_;
};

int VisibleWindows(const tesmo::Shell& shell)
{
    return int(shell.pattern().isVisible()) + int(shell.about() && shell.about()->isVisible());
}

void Click(QWidget& widget, QPoint where)
{
    QTest::mouseClick(&widget, Qt::LeftButton, {}, where);
}

QPushButton& Button(tesmo::Form4& dialog, const char* name)
{
    return *dialog.findChild<QPushButton*>(QLatin1String(name));
}

} // namespace

// Each test builds its own Shell, so each starts with the pattern shown and no dialog yet.
class TestShell : public QObject {
    Q_OBJECT

private slots:
    void stateTableThroughClicks();
    void patternSurvivesTheDialogUndrawn();
    void dialogCentredOnThePatternsScreen_data();
    void dialogCentredOnThePatternsScreen();
    void exitEndsTheLoopWithStatusZero();
};

void TestShell::stateTableThroughClicks()
{
    tesmo::Shell shell;
    OneWindowRule rule(shell);
    // Pattern shown, dialog not yet created.
    QVERIFY(shell.pattern().isVisible());
    QCOMPARE(shell.about(), nullptr);
    QCOMPARE(VisibleWindows(shell), 1);

    struct Step {
        const char* what;
        std::function<void()> act;
        bool dialogShown;
    };
    const auto clickPattern = [&] { Click(shell.pattern(), QPoint(10, shell.pattern().height() - 5)); };
    // The dialog is looked up when the step runs; here, before the first click, about() is still
    // null.
    const auto clickOk = [&] { Click(Button(*shell.about(), "Command2"), QPoint(5, 5)); };
    const auto clickBackground = [&] { Click(*shell.about(), dialog::kBackground); };
    const auto clickLabel = [&] { Click(*shell.about()->findChild<QWidget*>(QStringLiteral("Label2")), QPoint(3, 3)); };
    // The key goes to whatever holds the focus. The step before it in the table has just checked
    // that this is "Command2".
    const auto pressEnter = [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); };
    // The order matters, as each step starts from the state the last one left: the label click
    // must keep the dialog up, or the background click after it would have nothing to hit.
    const std::vector<Step> steps = {
        {"click on the bars", clickPattern, true},
        {"OK", clickOk, false},
        {"click on the stripes", [&] { Click(shell.pattern(), shell.pattern().rect().center()); }, true},
        {"click on a label", clickLabel, true},
        {"click on the dialog's background", clickBackground, false},
        {"click on the grey scale", [&] { Click(shell.pattern(), QPoint(3, 3)); }, true},
        {"Enter on OK", pressEnter, false},
        {"click on the bars", clickPattern, true},
    };
    tesmo::Form4* dialog = nullptr;
    QRect place;
    for (const Step& step : steps) {
        step.act();
        // Lets queued events be handled before the state is checked.
        QCoreApplication::processEvents();
        QCOMPARE(VisibleWindows(shell), 1);
        // The two windows must be opposites: with dialogShown true the pattern has to be hidden,
        // with false visible.
        QVERIFY2(shell.pattern().isVisible() != step.dialogShown, step.what);
        QVERIFY2(shell.about() && shell.about()->isVisible() == step.dialogShown, step.what);
        // One dialog for the whole run, always in the same place.
        if (!dialog) {
            dialog = shell.about();
            place = dialog->geometry();
        }
        QCOMPARE(shell.about(), dialog);
        // Compared after the closing steps too, so hiding must not change the geometry either.
        QCOMPARE(dialog->geometry(), place);
        if (step.dialogShown)
            QCOMPARE(QApplication::focusWidget(), &Button(*dialog, "Command2"));
    }
    QVERIFY2(rule.violations.isEmpty(), qPrintable(rule.violations.join(QStringLiteral("; "))));
}

void TestShell::patternSurvivesTheDialogUndrawn()
{
    tesmo::Shell shell;
    const QImage before = shell.pattern().grab().toImage();
    Click(shell.pattern(), QPoint(1, 1));
    QVERIFY(shell.about() && shell.about()->isVisible());
    Click(Button(*shell.about(), "Command2"), QPoint(5, 5));
    QVERIFY(shell.pattern().isVisible());
    // Read after one grab and a full trip through the dialog, so neither may add to the count.
    QCOMPARE(shell.pattern().drawCount(), 1);
    QCOMPARE(shell.pattern().grab().toImage(), before);
}

void TestShell::dialogCentredOnThePatternsScreen_data()
{
    QTest::addColumn<int>("screenIndex");
    for (int i = 0; i < QGuiApplication::screens().size(); ++i)
        QTest::newRow(qPrintable(QGuiApplication::screens().at(i)->name())) << i;
}

void TestShell::dialogCentredOnThePatternsScreen()
{
    QFETCH(int, screenIndex);
    QScreen* screen = QGuiApplication::screens().at(screenIndex);
    // The pattern comes up where the pointer is.
    QCursor::setPos(screen->geometry().center());
    tesmo::Shell shell;
    QCOMPARE(shell.pattern().screen(), screen);
    Click(shell.pattern(), QPoint(1, 1));
    QVERIFY(shell.about());
    const QRect area = screen->geometry();
    const QRect client = shell.about()->geometry();
    QCOMPARE(shell.about()->screen(), screen);
    // This is the left margin minus the right one, in whole numbers. An odd difference in size
    // cannot be split evenly, hence the 1: a client 401 wide on an area of 1024 passes at x offset
    // 311 (622 + 401 - 1024 = -1) and fails at 310 (-3).
    QVERIFY(std::abs(2 * (client.x() - area.x()) + client.width() - area.width()) <= 1);
    QVERIFY(std::abs(2 * (client.y() - area.y()) + client.height() - area.height()) <= 1);
}

void TestShell::exitEndsTheLoopWithStatusZero()
{
    tesmo::Shell shell;
    OneWindowRule rule(shell);
    Click(shell.pattern(), QPoint(1, 1));
    QVERIFY(shell.about() && shell.about()->isVisible());
    const int showsBefore = rule.patternShows;
    // Another status already asked for would show up instead of 0.
    QTimer::singleShot(0, &shell, [&] { Click(Button(*shell.about(), "Command1"), QPoint(5, 5)); });
    // Keeps a failed Exit from hanging the test: the loop then ends with 99 and the comparison
    // below fails.
    QTimer::singleShot(30000, &shell, [] { QCoreApplication::exit(99); });
    // The click waits in a timer because an exit asked for before the loop runs has no effect.
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(rule.patternShows, showsBefore);
    QVERIFY(!shell.pattern().isVisible());
    // With the pattern hidden, hiding the dialog would count as a violation, so it must not be
    // hidden before the loop ends.
    QVERIFY(rule.violations.isEmpty());
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
