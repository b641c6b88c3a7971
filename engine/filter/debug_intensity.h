// The brightness debug mode draws a smoothed pixel with, the same on every path.
#pragma once

// The debug-mode brightness of a pixel smoothed with diameter `adaptive`.
int DebugIntensity(int adaptive, int smoothingDiameter);
