// One number for the whole contents of the shared tables, so that a test can
// show that a set built after failures equals one built in one go.
#pragma once

#include <cstdint>

#include "engine/filter/work_tables.h"

inline std::uint64_t TableFingerprint(const WorkTables& tables) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    const auto add = [&hash](unsigned value) {
        hash ^= value & 0xFFFF;
        hash *= 1099511628211ull;
    };
    for (int plane = 0; plane < kAdaptivePlanes; ++plane) {
        for (int row = 0; row < kAdaptiveRows; ++row) {
            for (int column = 0; column < kAdaptiveColumns; ++column) {
                add(tables.adaptiveDiameterTable[plane][row][column]);
            }
        }
    }
    for (int row = 0; row < kBlendRows; ++row) {
        for (int column = 0; column < kBlendColumns; ++column) {
            add(static_cast<std::uint16_t>(tables.blendTable[row][column]));
        }
    }
    return hash;
}

// A few entries whose values are known by hand, quirks included.
inline bool HoldsTheWorkedEntries(const WorkTables& tables) {
    const std::int16_t* const* blend = tables.blendTable;
    return tables.adaptiveDiameterTable[3 - 3][5][6 - 1] == 0 &&
           tables.adaptiveDiameterTable[4 - 3][31][255 - 1] == 4 &&
           tables.adaptiveDiameterTable[4 - 3][32][255 - 1] == 3 &&
           tables.adaptiveDiameterTable[7 - 3][9][14 - 1] == 2 && blend[33][85 + 255] == 10 &&
           blend[33][170 + 255] == 21 && blend[33][255 + 255] == 32 &&
           blend[33][-85 + 255] == -10 && blend[33][-255 + 255] == -32 &&
           blend[127][255 + 255] == 126 && blend[127][-255 + 255] == -126 &&
           blend[1][255 + 255] == 1 && blend[1][254 + 255] == 0 && blend[0][0] == 0;
}
