// SPDX-License-Identifier: MIT
#pragma once

// For a probe that runs the program in its own process: waits in the event
// loop without waking it (QTest::qWait polls every few milliseconds), and
// counts what woke the thread meanwhile.

#include <QString>

class QWindow;

// What woke the calling thread: its timers (but the one that ends the wait)
// and the native events it was sent, which are other clients' doing; and
// what each timer was, to tell whose it is: the class of the object it
// fired for, and a QTimer's interval.
struct Wakeups {
    long timers = 0;
    long events = 0;
    QString timerNames;
};

void IdleFor(int ms);
// Waits for the next paint of a widget (the window just shown drawing
// itself, the last step of a show however slow the machine), then ms more.
void IdleAfterPaint(int ms);
// Waits until the window is hidden (the window left at a switch, which goes
// once the one shown is on screen, however slow the display server), then
// ms more.
void IdleAfterHide(const QWindow& window, int ms);
[[nodiscard]] Wakeups WakeupsDuring(int ms);
