#include "host/config_dialog.h"

// Stand-in until the dialog lands: reports the dialog as not created.
int ConfigProc(FilterActivation*, const FilterFunctions*, HWND) { return -1; }
