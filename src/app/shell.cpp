// SPDX-License-Identifier: MIT
#include "shell.h"

#include "about/form4.h"
#include "pattern/form2.h"
#include "platform/screens.h"

#include <QCoreApplication>
#include <QScreen>

#include <utility>

namespace tesmo {

namespace {

// How long the window left waits for the one it is left for to be on
// screen; window managers map a window within a fraction of a second, even
// under load.
constexpr int kLeaveBoundMs = 5000;

} // namespace

Shell::Shell() : pattern_(std::make_unique<Form2>())
{
    connect(pattern_.get(), &Form2::clicked, this, &Shell::showAbout);
    connect(pattern_.get(), &Form2::onScreen, this, [this] { arrived(*pattern_); });
    leaveBound_.setSingleShot(true);
    leaveBound_.setInterval(kLeaveBoundMs);
    connect(&leaveBound_, &QTimer::timeout, this, &Shell::hideLeft);
}

Shell::~Shell() = default;

Form4& Shell::aboutInstance()
{
    if (!about_) {
        about_ = std::make_unique<Form4>();
        // Centred once, on the pattern's screen; it keeps that place.
        QScreen* screen = pattern_->screen();
        about_->centreOn(screen ? *screen : ScreenUnderPointer());
        connect(about_.get(), &Form4::okClicked, this, &Shell::showPattern);
        connect(about_.get(), &Form4::exitClicked, this, &Shell::exitProgram);
        connect(about_.get(), &Form4::onScreen, this, [this] { arrived(*about_); });
    }
    return *about_;
}

void Shell::showAbout()
{
    Form4& about = aboutInstance();
    about.setVisible(true);
    leaveFor(*pattern_, about, about.isOnScreen());
}

void Shell::showPattern()
{
    pattern_->setVisible(true);
    leaveFor(*about_, *pattern_, pattern_->isOnScreen());
}

// The target is shown; the source goes once the window system has the target
// on screen, at once if it already has. A later switch takes the place of
// one still waiting.
void Shell::leaveFor(QWidget& source, QWidget& target, bool targetOnScreen)
{
    leaving_ = &source;
    arriving_ = &target;
    if (targetOnScreen)
        hideLeft();
    else
        leaveBound_.start();
}

void Shell::arrived(const QWidget& window)
{
    if (&window == arriving_)
        hideLeft();
}

void Shell::hideLeft()
{
    leaveBound_.stop();
    arriving_ = nullptr;
    if (QWidget* source = std::exchange(leaving_, nullptr))
        source->setVisible(false);
}

void Shell::exitProgram()
{
    // Leaves the event loop before any further event is handled; the windows
    // go with the process.
    QCoreApplication::exit(0);
}

} // namespace tesmo
