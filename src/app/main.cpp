// SPDX-License-Identifier: MIT
#include "application.h"

// Passes RunApplication's status to the system; a display that cannot be opened exits inside that
// call.
int main(int argc, char** argv)
{
    return tesmo::RunApplication(argc, argv);
}
