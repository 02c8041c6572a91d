// SPDX-License-Identifier: MIT
#include "shell.h"

#include "about/form4.h"
#include "pattern/form2.h"
#include "platform/screens.h"

#include <QCoreApplication>
#include <QScreen>

namespace tesmo {

Shell::Shell() : pattern_(std::make_unique<Form2>())
{
    connect(pattern_.get(), &Form2::clicked, this, &Shell::showAbout);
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
    }
    return *about_;
}

void Shell::showAbout()
{
    Form4& about = aboutInstance();
    about.setVisible(true);
    pattern_->setVisible(false);
}

void Shell::showPattern()
{
    pattern_->setVisible(true);
    about_->setVisible(false);
}

void Shell::exitProgram()
{
    // Leaves the event loop before any further event is handled; the windows
    // go with the process.
    QCoreApplication::exit(0);
}

} // namespace tesmo
