// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>

// Watches, on a thread of its own, every top-level window created on an X
// display from the watch's start on, and counts how many windows of one
// client (the program) are mapped, in the order the X server reports it.
// Whenever none is mapped between two moments when one is, that is a gap:
// the screen showed nothing of the program. Its windows' ids all share the
// client's resource base, so one of them names the client.
class XMapWatch {
public:
    struct Gaps {
        int count = 0;
        double longestMs = 0;
        // The program's windows mapped and unmapped in that time, in order,
        // with the time since the watch started.
        QString changes;
    };

    explicit XMapWatch(const QString& display);
    ~XMapWatch();
    XMapWatch(const XMapWatch&) = delete;
    XMapWatch& operator=(const XMapWatch&) = delete;

    // Empty if the watch is on, else why not.
    [[nodiscard]] QString error() const;

    // Counts the windows of the client that made this one (made since the
    // watch started), from now on.
    void follow(const QString& windowId);

    // The gaps since the last call (or the start), ended or still open once
    // what the X server has sent so far is read; then forgets them.
    Gaps takeGaps();

    // Sends the window EWMH's _NET_WM_PING and waits for the program's
    // answer: the program has then handled every event the window got
    // before it (keys, a close request the window manager passed on).
    // Whether the answer came within timeoutMs.
    bool ping(const QString& windowId, int timeoutMs);

private:
    struct State;
    std::unique_ptr<State> state_;
};
