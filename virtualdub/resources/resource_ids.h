// Resource and control ids shared by the dialog template (pelk.rc) and the
// dialog code. Plain defines, because the resource compiler reads this too.
#pragma once

#define IDD_PELK_SETTINGS 101

// Sliders, each with the label that shows its stored value.
#define IDC_DETECTION_SLIDER 1002
#define IDC_DETECTION_VALUE 1012
#define IDC_SMOOTHING_SLIDER 1005
#define IDC_SMOOTHING_VALUE 1014
#define IDC_RANGE_SLIDER 1004
#define IDC_RANGE_VALUE 1016
#define IDC_THRESHOLD_SLIDER 1003
#define IDC_THRESHOLD_VALUE 1013
#define IDC_AMOUNT_SLIDER 1006
#define IDC_AMOUNT_VALUE 1015

#define IDC_ALLOW_LARGER 1024
#define IDC_DEBUG_MODE 1023
#define IDC_BYPASS 1025

#define IDC_HELP_BUTTON 1011
#define IDC_PREVIEW_BUTTON 1001
