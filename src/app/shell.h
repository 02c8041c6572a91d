// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <memory>

namespace tesmo {

class Form2;
class Form4;

// Owns the single instance of each window and moves the user between them:
// the target is always shown before the source is hidden, so one of the two
// is on screen at every moment.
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

    std::unique_ptr<Form2> pattern_;
    std::unique_ptr<Form4> about_;
};

} // namespace tesmo
