// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>

namespace tesmo {

// A window operation that the program cannot do without (no screen to show
// on, say). Like an overflow, it ends the program through the fatal-error box.
class WindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The display itself is gone or stopped answering: no box can be shown, so
// the program ends with one line on standard error, as when no display
// could be opened at all.
class DisplayLostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tesmo
