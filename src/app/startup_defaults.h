// SPDX-License-Identifier: MIT
#pragma once

namespace tesmo {

// Keeps the toolkit from starting what the program never uses: an input
// method, registration with the session manager, a D-Bus connection (and
// with it a bus daemon launched on demand). Called before the application
// object exists; a Qt setting already in the environment is left as it is.
void ApplyStartupDefaults();

} // namespace tesmo
