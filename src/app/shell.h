// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

class QWidget;

namespace tesmo {

class Form2;
class Form4;

// Owns the single instance of each window and moves the user between them:
// the target is always shown before the source is hidden, and the source
// goes only once the window system has the target on screen, so one of the
// two is there at every moment.
class Shell : public QObject {
    Q_OBJECT

public:
    // Creates the pattern window, which shows itself and draws the pattern.
    Shell();
    ~Shell() override;

    [[nodiscard]] Form2& pattern() const { return *pattern_; }
    // Null until the first click on the pattern.
    [[nodiscard]] Form4* about() const { return about_.get(); }

private:
    void showAbout();
    void showPattern();
    void exitProgram();
    Form4& aboutInstance();
    void leaveFor(QWidget& source, QWidget& target, bool targetOnScreen);
    void arrived(const QWidget& window);
    void hideLeft();

    std::unique_ptr<Form2> pattern_;
    std::unique_ptr<Form4> about_;
    // The window being left, until the one it is left for is on screen, and
    // the bound of that wait, for a window manager that never reports it.
    QWidget* leaving_ = nullptr;
    const QWidget* arriving_ = nullptr;
    QTimer leaveBound_;
};

} // namespace tesmo
