// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>
#include <optional>

// Follows one X window as the X server reports it, in the server's order:
// its mapping, its ICCCM state (WM_STATE) and the keyboard focus. Its events are selected before
// the constructor returns, so no change made after it is missed, however
// quickly the program undoes it. Once the window is destroyed, the next
// top-level window its client makes takes its place (Replaced), and what
// that one went through before its events were selected comes next.
class XWindowWatch {
public:
    enum class Change { Unmapped, Mapped, Normal, Iconic, Withdrawn, Replaced, Focused, Unfocused };

    XWindowWatch(const QString& display, const QString& windowId);
    ~XWindowWatch();
    XWindowWatch(const XWindowWatch&) = delete;
    XWindowWatch& operator=(const XWindowWatch&) = delete;

    // Empty if the watch is on, else why not.
    [[nodiscard]] const QString& error() const { return error_; }

    // The next change, waiting for it at most timeoutMs; none if there was
    // none in that time. A change of WM_STATE reports the state the server
    // holds when the change is read.
    std::optional<Change> next(int timeoutMs);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    QString error_;
};
