// The settings dialog of one filter instance.
#pragma once

#include "virtualdub/host_interface.h"

// The instance's configuration procedure: runs the dialog modally and
// returns 0 after OK, 1 after Cancel or the close box, -1 when the dialog
// cannot be created.
int ConfigProc(FilterActivation* activation, const FilterFunctions* functions, HWND owner);
