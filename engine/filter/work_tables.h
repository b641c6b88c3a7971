// The read-only tables the filter looks up per pixel: one set shared by all
// filter instances, built by the first start and released by the last end.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kAdaptivePlanes = 30;   // smoothing diameter 3 ... 32
constexpr int kAdaptiveRows = 256;    // deviation 0 ... 255
constexpr int kAdaptiveColumns = 255; // dynamic range 1 ... 255
constexpr int kBlendRows = 256;       // median amount 0 ... 255
constexpr int kBlendColumns = 511;    // median - centre, -255 ... 255

struct WorkTables {
    // [smoothing diameter - 3][deviation][dynamic range - 1]: the adaptive
    // smoothing diameter. Entries with deviation > dynamic range hold the low
    // byte of a negative number and are never read.
    std::uint8_t*** adaptiveDiameterTable;
    // [median amount][difference + 255]: how far a channel moves toward its median.
    std::int16_t** blendTable;
};

// Where the table blocks come from; the process heap unless a test injects its own.
struct TableAllocator {
    void* (*allocate)(std::size_t size);
    void (*release)(void* block);
};

void SetTableAllocator(const TableAllocator& allocator);
void ResetTableAllocator();

// Takes a reference to the shared tables, building them when none are
// complete. Returns 0 when they are ready and 1 when memory ran out. Every
// call, failed or not, is balanced by one ReleaseWorkTables.
int BuildWorkTables();

// Drops one reference; the last one frees every block that exists. Returns 0.
int ReleaseWorkTables();

// The complete shared tables, or null while none are built.
const WorkTables* SharedWorkTables();

// The two table formulas, for one entry each, in IEEE double precision.
std::uint8_t ComputeAdaptiveDiameter(int smoothingDiameter, int deviation, int dynamicRange);
std::int16_t ComputeBlendStep(double amountFactor, int difference);
