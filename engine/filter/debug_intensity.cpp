/*
 * Scales adaptive over smoothingDiameter to 255, dropping the fraction: 5 of 10 gives 127.
 */
#include "engine/filter/debug_intensity.h"

int DebugIntensity(int adaptive, int smoothingDiameter) {
    const double fraction = static_cast<double>(adaptive) / static_cast<double>(smoothingDiameter);
    return static_cast<int>(fraction * 255.0);
}
