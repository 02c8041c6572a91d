// SPDX-License-Identifier: MIT
// A long storm of random user and window-system events against the real
// shell and both windows, headless. After every event the program's rules
// are checked against what a user would see: exactly one window on screen,
// the same single instance of each window, the pattern image untouched and
// drawn once, and the program ending only through "Exit".

#include "about/form4.h"
#include "app/application.h"
#include "app/shell.h"
#include "pattern/form2.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace {

constexpr quint32 kDefaultSeed = 20261218;
constexpr int kDefaultEvents = 10000;
// Every so many events the picture on screen is compared pixel by pixel.
constexpr int kPixelCheckInterval = 250;
// An event that would press "Exit" ends the run; most are redrawn so that a
// run lasts long enough to meet its own history.
constexpr int kExitAcceptOneIn = 25;
constexpr int kStillRunning = -4711;

enum class Outcome { Unchanged, ShowAbout, ShowPattern, Exit };

const char* Describe(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Unchanged:
        return "nothing changes";
    case Outcome::ShowAbout:
        return "the dialog replaces the pattern";
    case Outcome::ShowPattern:
        return "the pattern replaces the dialog";
    case Outcome::Exit:
        return "the program ends";
    }
    return "?";
}

int EnvInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// Handlers run inside the application's event loop, as they do in the
// program; the shell ends the program with QCoreApplication::exit(). Running
// each action in its own exec() tells whether that happened, and exec()
// clears Qt's "quit now" state again for the next action.
int RunInEventLoop(const std::function<void()>& action)
{
    QObject guard;
    QTimer::singleShot(0, &guard, [&] {
        action();
        QTimer::singleShot(0, &guard, [] { QCoreApplication::exit(kStillRunning); });
    });
    return QApplication::exec();
}

QString ButtonText(const QWidget* widget)
{
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    return button ? button->text().remove(QLatin1Char('&')) : QString();
}

// One planned event: what it does, what it is called in the log, and what
// the program's rules say must follow.
struct Step {
    QString name;
    std::function<void()> act;
    Outcome expected = Outcome::Unchanged;
};

// Watches every moment, not only the state between events: whenever one of
// the program's windows is hidden, the other must already be on screen.
class BlankScreenWatch : public QObject {
public:
    BlankScreenWatch() { qApp->installEventFilter(this); }
    ~BlankScreenWatch() override { qApp->removeEventFilter(this); }
    BlankScreenWatch(const BlankScreenWatch&) = delete;
    BlankScreenWatch& operator=(const BlankScreenWatch&) = delete;

    // For what others do to the windows: only the program's own moves count.
    void setPaused(bool paused) { paused_ = paused; }

    // The first moment no window was visible, or empty.
    QString takeBlankMoment() { return std::exchange(blank_, QString()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && !paused_ && blank_.isEmpty() &&
            (qobject_cast<tesmo::Form2*>(watched) || qobject_cast<tesmo::Form4*>(watched))) {
            const QWidgetList windows = QApplication::topLevelWidgets();
            const bool any = std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
                return window->isVisible() &&
                       (qobject_cast<const tesmo::Form2*>(window) || qobject_cast<const tesmo::Form4*>(window));
            });
            if (!any)
                blank_ = QStringLiteral("no window was on screen after %1 was hidden")
                             .arg(QString::fromLatin1(watched->metaObject()->className()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString blank_;
    bool paused_ = false;
};

class Storm {
public:
    explicit Storm(quint32 seed) : random_(seed) {}

    void startRun()
    {
        shell_.reset();
        shell_ = std::make_unique<tesmo::Shell>();
        pattern_ = &shell_->pattern();
        about_ = nullptr;
        imageKey_ = pattern_->image().cacheKey();
        imageCopy_ = pattern_->image().copy();
        ++runs_;
    }

    // Checks every rule that must hold between events; empty when all do.
    QString violation(int index)
    {
        if (QString blank = watch_.takeBlankMoment(); !blank.isEmpty())
            return blank;
        if (&shell_->pattern() != pattern_)
            return QStringLiteral("the pattern window was replaced");
        if (about_ && shell_->about() != about_)
            return QStringLiteral("the dialog was replaced");
        about_ = shell_->about();
        int patterns = 0;
        int dialogs = 0;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<tesmo::Form2*>(window))
                ++patterns;
            else if (qobject_cast<tesmo::Form4*>(window))
                ++dialogs;
            else if (window->isVisible())
                return QStringLiteral("an unexpected window is on screen: %1")
                    .arg(QString::fromLatin1(window->metaObject()->className()));
        }
        if (patterns != 1 || dialogs > 1)
            return QStringLiteral("%1 pattern windows and %2 dialogs exist").arg(patterns).arg(dialogs);
        const int visible = int(pattern_->isVisible()) + int(about_ && about_->isVisible());
        if (visible != 1)
            return QStringLiteral("%1 windows are visible").arg(visible);
        if (pattern_->drawCount() != 1)
            return QStringLiteral("the pattern was drawn %1 times").arg(pattern_->drawCount());
        if (pattern_->image().cacheKey() != imageKey_)
            return QStringLiteral("the pattern image was replaced or changed");
        if (index % kPixelCheckInterval == 0) {
            if (pattern_->image() != imageCopy_)
                return QStringLiteral("the pattern image's pixels changed");
            if (pattern_->isVisible()) {
                const QImage shown = pattern_->grab().toImage().convertToFormat(imageCopy_.format());
                if (shown != imageCopy_)
                    return QStringLiteral("the pattern on screen is not the pattern image");
            }
        }
        return {};
    }

    // A random event against whatever is on screen, with the rules' verdict.
    Step next(bool allowExit)
    {
        for (;;) {
            Step step = randomStep();
            if (step.expected != Outcome::Exit || (allowExit && random_.bounded(kExitAcceptOneIn) == 0))
                return step;
        }
    }

    // The way out: to the dialog if need be, then "Exit".
    Step exitStep()
    {
        if (pattern_->isVisible())
            return leftClick(*pattern_, randomPoint(pattern_->rect()), QStringLiteral("pattern"));
        QWidget* exit = buttonNamed(QStringLiteral("Exit"));
        return leftClick(*about_, placeOf(exit).center(), QStringLiteral("Exit"));
    }

    [[nodiscard]] QWidget* visibleWindow() const
    {
        if (pattern_->isVisible())
            return pattern_;
        return about_;
    }
    [[nodiscard]] tesmo::Form2* pattern() const { return pattern_; }
    [[nodiscard]] int runs() const { return runs_; }

private:
    QPoint randomPoint(const QRect& rect)
    {
        return {rect.x() + int(random_.bounded(rect.width())), rect.y() + int(random_.bounded(rect.height()))};
    }

    // The dialog's client area, inside the thin frame the dialog draws.
    [[nodiscard]] QWidget* clientArea() const
    {
        return about_->findChild<QWidget*>(QStringLiteral("ClientArea"), Qt::FindDirectChildrenOnly);
    }

    // Where a control is, in the dialog's own coordinates.
    [[nodiscard]] QRect placeOf(const QWidget* control) const
    {
        return {control->mapTo(about_, QPoint(0, 0)), control->size()};
    }

    // The dialog's controls as they are at run time, so that every label and
    // picture it has is a target.
    [[nodiscard]] QList<QWidget*> controls() const
    {
        QList<QWidget*> result;
        for (QWidget* child : clientArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible() && !child->isWindow())
                result.append(child);
        }
        return result;
    }

    [[nodiscard]] QWidget* buttonNamed(const QString& text) const
    {
        for (QWidget* control : controls()) {
            if (ButtonText(control) == text)
                return control;
        }
        qFatal("the dialog has no button \"%s\"", qPrintable(text));
    }

    [[nodiscard]] QWidget* controlAt(QPoint point) const
    {
        QWidget* hit = about_->childAt(point);
        while (hit && hit != clientArea() && hit->parentWidget() != clientArea())
            hit = hit->parentWidget();
        return hit == clientArea() ? nullptr : hit;
    }

    // What a left click at a point of the dialog must do.
    [[nodiscard]] Outcome clickOnDialog(QPoint point) const
    {
        // The frame is no part of the background.
        if (!placeOf(clientArea()).contains(point))
            return Outcome::Unchanged;
        const QWidget* control = controlAt(point);
        if (!control)
            return Outcome::ShowPattern;
        const QString text = ButtonText(control);
        if (text == QLatin1String("OK"))
            return Outcome::ShowPattern;
        if (text == QLatin1String("Exit"))
            return Outcome::Exit;
        return Outcome::Unchanged; // labels and pictures
    }

    [[nodiscard]] Outcome keyOnDialog(int key) const
    {
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)
            return Outcome::Unchanged;
        const QString text = ButtonText(about_->focusWidget());
        if (text == QLatin1String("OK"))
            return Outcome::ShowPattern;
        if (text == QLatin1String("Exit"))
            return Outcome::Exit;
        return Outcome::Unchanged;
    }

    Step leftClick(QWidget& window, QPoint point, const QString& what)
    {
        const Outcome expected = &window == pattern_ ? Outcome::ShowAbout : clickOnDialog(point);
        QPointer<QWindow> handle = window.windowHandle();
        return {QStringLiteral("click on %1 at %2,%3").arg(what).arg(point.x()).arg(point.y()),
                [handle, point] { QTest::mouseClick(handle, Qt::LeftButton, {}, point); }, expected};
    }

    // A point of the dialog and the name of what is there.
    std::pair<QPoint, QString> dialogTarget()
    {
        const QList<QWidget*> targets = controls();
        const int pick = int(random_.bounded(targets.size() + 2));
        if (pick < targets.size()) {
            QWidget* control = targets.at(pick);
            const QString text = ButtonText(control);
            const QString name = text.isEmpty() ? QString::fromLatin1(control->metaObject()->className()) : text;
            return {randomPoint(placeOf(control)), name};
        }
        // The background, between and around the controls.
        for (;;) {
            const QPoint point = randomPoint(about_->rect());
            if (!controlAt(point))
                return {point,
                        placeOf(clientArea()).contains(point) ? QStringLiteral("background") : QStringLiteral("frame")};
        }
    }

    Step randomStep()
    {
        QWidget* window = visibleWindow();
        const bool onDialog = window != pattern_;
        QPointer<QWindow> handle = window->windowHandle();
        const QString where = onDialog ? QStringLiteral("dialog") : QStringLiteral("pattern");
        switch (random_.bounded(12)) {
        case 0:
        case 1:
        case 2: {
            if (!onDialog)
                return leftClick(*window, randomPoint(window->rect()), where);
            const auto [point, name] = dialogTarget();
            return leftClick(*window, point, name);
        }
        case 3: {
            // Right and middle buttons are not clicks.
            const Qt::MouseButton button = random_.bounded(2) ? Qt::RightButton : Qt::MiddleButton;
            const QPoint point = onDialog ? dialogTarget().first : randomPoint(window->rect());
            return {QStringLiteral("button %1 on %2").arg(int(button)).arg(where),
                    [handle, button, point] { QTest::mouseClick(handle, button, {}, point); }, Outcome::Unchanged};
        }
        case 4: {
            if (!onDialog)
                return {QStringLiteral("mouse move over pattern"),
                        [handle, point = randomPoint(window->rect())] { QTest::mouseMove(handle, point); }};
            // Pressed on a control and let go elsewhere: not a click.
            const QList<QWidget*> targets = controls();
            QWidget* control = targets.at(int(random_.bounded(targets.size())));
            QPoint release;
            do {
                release = randomPoint(about_->rect());
            } while (placeOf(control).contains(release));
            const QPoint press = randomPoint(placeOf(control));
            return {QStringLiteral("press on %1, release at %2,%3")
                        .arg(QString::fromLatin1(control->metaObject()->className()))
                        .arg(release.x())
                        .arg(release.y()),
                    [handle, press, release] {
                        QTest::mousePress(handle, Qt::LeftButton, {}, press);
                        QTest::mouseRelease(handle, Qt::LeftButton, {}, release);
                    },
                    Outcome::Unchanged};
        }
        case 5: {
            // A double click on a label or picture, which must not count as
            // a click on the dialog behind it.
            if (onDialog) {
                for (QWidget* control : controls()) {
                    if (ButtonText(control).isEmpty() && random_.bounded(2)) {
                        return {QStringLiteral("double click on %1")
                                    .arg(QString::fromLatin1(control->metaObject()->className())),
                                [handle, point = randomPoint(placeOf(control))] {
                                    QTest::mouseDClick(handle, Qt::LeftButton, {}, point);
                                },
                                Outcome::Unchanged};
                    }
                }
            }
            return leftClick(*window, onDialog ? dialogTarget().first : randomPoint(window->rect()), where);
        }
        case 6:
        case 7:
        case 8: {
            static const std::pair<int, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Escape, {}},
                                                                         {Qt::Key_Return, {}},
                                                                         {Qt::Key_Enter, Qt::KeypadModifier},
                                                                         {Qt::Key_Space, {}},
                                                                         {Qt::Key_Tab, {}},
                                                                         {Qt::Key_Backtab, Qt::ShiftModifier},
                                                                         {Qt::Key_F4, Qt::AltModifier},
                                                                         {Qt::Key_Left, {}},
                                                                         {Qt::Key_Down, {}},
                                                                         {Qt::Key_A, {}},
                                                                         {Qt::Key_F1, {}},
                                                                         {Qt::Key_Q, Qt::ControlModifier}};
            const auto& [key, modifiers] = keys[random_.bounded(int(std::size(keys)))];
            const Outcome expected =
                onDialog && (modifiers & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) == Qt::NoModifier
                    ? keyOnDialog(key)
                    : Outcome::Unchanged;
            return {QStringLiteral("key %1 (modifiers %2) on %3")
                        .arg(QKeySequence(key).toString())
                        .arg(int(modifiers))
                        .arg(where),
                    [handle, key = key, modifiers = modifiers] { QTest::keyClick(handle, Qt::Key(key), modifiers); },
                    expected};
        }
        case 9: {
            // The window manager's close request (Alt+F4, a close button),
            // now and then to the hidden window as a late one would arrive.
            QWidget* target = window;
            if (about_ && random_.bounded(4) == 0)
                target = onDialog ? static_cast<QWidget*>(pattern_) : about_;
            QPointer<QWindow> targetHandle = target->windowHandle();
            return {
                QStringLiteral("close request to %1").arg(target == pattern_ ? "pattern" : "dialog"), [targetHandle] {
                    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(targetHandle);
                }};
        }
        case 10: {
            // The window system takes the window away and gives it back:
            // minimised and restored, or unmapped and exposed again.
            if (random_.bounded(2)) {
                const Qt::WindowStates before = handle->windowStates();
                return {QStringLiteral("minimise and restore %1").arg(where), [handle, before] {
                            using WSI = QWindowSystemInterface;
                            WSI::handleWindowStateChanged<WSI::SynchronousDelivery>(handle, Qt::WindowMinimized);
                            WSI::handleWindowStateChanged<WSI::SynchronousDelivery>(handle, before);
                            QCoreApplication::processEvents();
                        }};
            }
            return {QStringLiteral("expose lost and regained on %1").arg(where), [handle] {
                        using WSI = QWindowSystemInterface;
                        WSI::handleExposeEvent<WSI::SynchronousDelivery>(handle, QRegion());
                        WSI::handleExposeEvent<WSI::SynchronousDelivery>(handle, QRect(QPoint(), handle->size()));
                        QCoreApplication::processEvents();
                    }};
        }
        default: {
            // Someone else hides and shows a window again.
            QPointer<QWidget> target = window;
            if (about_ && random_.bounded(2)) {
                QPointer<QWidget> hidden = onDialog ? static_cast<QWidget*>(pattern_) : about_;
                return {QStringLiteral("show and hide the hidden window from outside"), [this, hidden] {
                            watch_.setPaused(true);
                            hidden->show();
                            hidden->hide();
                            QCoreApplication::processEvents();
                            watch_.setPaused(false);
                        }};
            }
            return {QStringLiteral("hide and show %1 from outside").arg(where), [this, target] {
                        watch_.setPaused(true);
                        target->hide();
                        target->show();
                        QCoreApplication::processEvents();
                        watch_.setPaused(false);
                    }};
        }
        }
    }

    QRandomGenerator random_;
    BlankScreenWatch watch_;
    std::unique_ptr<tesmo::Shell> shell_;
    tesmo::Form2* pattern_ = nullptr;
    tesmo::Form4* about_ = nullptr;
    qint64 imageKey_ = 0;
    QImage imageCopy_;
    int runs_ = 0;
};

} // namespace

class EventStorm : public QObject {
    Q_OBJECT

private slots:
    void stormKeepsTheRules();
};

void EventStorm::stormKeepsTheRules()
{
    const auto seed = quint32(EnvInt("TESMO_STORM_SEED", int(kDefaultSeed)));
    const int events = EnvInt("TESMO_STORM_EVENTS", kDefaultEvents);
    qInfo("storm: seed %u, %d events (TESMO_STORM_SEED, TESMO_STORM_EVENTS)", seed, events);

    Storm storm(seed);
    storm.startRun();
    QString verdict = storm.violation(0);
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));

    int exits = 0;
    for (int index = 1; index <= events; ++index) {
        const bool last = index == events;
        Step step = storm.next(!last);
        if (last) {
            // The storm closes the way a user leaves: through "Exit".
            while (step.expected != Outcome::Exit) {
                const int code = RunInEventLoop(step.act);
                QCOMPARE(code, kStillRunning);
                step = storm.exitStep();
            }
        }
        const bool patternWasVisible = storm.pattern()->isVisible();
        const int code = RunInEventLoop(step.act);
        const QString context = QStringLiteral("event %1 (seed %2): %3, expected: %4")
                                    .arg(index)
                                    .arg(seed)
                                    .arg(step.name, Describe(step.expected));
        if (step.expected == Outcome::Exit) {
            QVERIFY2(code == 0, qPrintable(context + QStringLiteral(" - the program did not end with status 0")));
            // Ending is immediate: the pattern does not come back first.
            QVERIFY2(!patternWasVisible && !storm.pattern()->isVisible(), qPrintable(context));
            ++exits;
            if (!last)
                storm.startRun();
            continue;
        }
        QVERIFY2(code == kStillRunning,
                 qPrintable(context + QStringLiteral(" - the program ended with status %1").arg(code)));
        verdict = storm.violation(index);
        QVERIFY2(verdict.isEmpty(), qPrintable(context + QStringLiteral(" - ") + verdict));
        const bool dialogShown = storm.visibleWindow() != storm.pattern();
        switch (step.expected) {
        case Outcome::ShowAbout:
            QVERIFY2(dialogShown, qPrintable(context));
            break;
        case Outcome::ShowPattern:
            QVERIFY2(!dialogShown, qPrintable(context));
            break;
        default:
            QVERIFY2(dialogShown == !patternWasVisible, qPrintable(context));
            break;
        }
    }
    qInfo("storm: %d events survived in %d runs, each ended by \"Exit\" (%d)", events, storm.runs(), exits);
}

// The program's own application object, so that the storm runs under the
// same event delivery and quit rules as the program.
int main(int argc, char** argv)
{
    tesmo::Application app(argc, argv);
    EventStorm storm;
    return QTest::qExec(&storm, argc, argv);
}
#include "tst_event_storm.moc"
