/*
 * Keeps one process-wide set of lookup tables alive while users hold references to it. Building
 * and releasing run under one mutex, which also guards the user count and the allocator; readers
 * take no lock and get the set through an atomic pointer that is non-null only while the tables
 * are filled. A reader therefore needs a reference of its own for as long as it uses the pointer.
 */
#include "engine/filter/work_tables.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

TableAllocator tableAllocator{std::malloc, std::free};
std::mutex sharedTablesMutex;
int sharedTablesUsers = 0;
WorkTables sharedTables{nullptr, nullptr};
std::atomic<const WorkTables*> completeTables{nullptr};

template <typename T>
T* Allocate(std::size_t count) {
    return static_cast<T*>(tableAllocator.allocate(count * sizeof(T)));
}

// The factor is a running sum rather than amount / 255, so the rounding of each addition carries
// into later rows. Since the products are truncated, another way of computing it could change
// entries by one.
void FillBlendTable(std::int16_t** rows) {
    const double step = 1.0 / 255.0;
    double factor = 0.0;
    for (int amount = 0; amount < kBlendRows; ++amount) {
        for (int column = 0; column < kBlendColumns; ++column) {
            rows[amount][column] = ComputeBlendStep(factor, column - 255);
        }
        factor += step;
    }
}

void FillAdaptiveDiameterTable(std::uint8_t*** planes) {
    for (int plane = 0; plane < kAdaptivePlanes; ++plane) {
        for (int deviation = 0; deviation < kAdaptiveRows; ++deviation) {
            for (int column = 0; column < kAdaptiveColumns; ++column) {
                planes[plane][deviation][column] =
                    ComputeAdaptiveDiameter(plane + 3, deviation, column + 1);
            }
        }
    }
}

// Allocates in the fixed order blend rows, then plane by plane; stops at the
// first failure, leaving what was allocated for FreeTables.
bool AllocateTables(WorkTables& tables) {
    tables.blendTable = Allocate<std::int16_t*>(kBlendRows);
    if (tables.blendTable == nullptr) return false;
    // The blocks arrive uninitialised. Nulling every slot before the first row is allocated lets
    // FreeTables tell rows that exist from rows never reached.
    for (int row = 0; row < kBlendRows; ++row) tables.blendTable[row] = nullptr;
    for (int row = 0; row < kBlendRows; ++row) {
        tables.blendTable[row] = Allocate<std::int16_t>(kBlendColumns);
        if (tables.blendTable[row] == nullptr) return false;
    }
    tables.adaptiveDiameterTable = Allocate<std::uint8_t**>(kAdaptivePlanes);
    if (tables.adaptiveDiameterTable == nullptr) return false;
    for (int plane = 0; plane < kAdaptivePlanes; ++plane) {
        tables.adaptiveDiameterTable[plane] = nullptr;
    }
    for (int plane = 0; plane < kAdaptivePlanes; ++plane) {
        std::uint8_t** rows = Allocate<std::uint8_t*>(kAdaptiveRows);
        tables.adaptiveDiameterTable[plane] = rows;
        if (rows == nullptr) return false;
        for (int row = 0; row < kAdaptiveRows; ++row) rows[row] = nullptr;
        for (int row = 0; row < kAdaptiveRows; ++row) {
            rows[row] = Allocate<std::uint8_t>(kAdaptiveColumns);
            if (rows[row] == nullptr) return false;
        }
    }
    return true;
}

void FreeTables(WorkTables& tables) {
    if (tables.adaptiveDiameterTable != nullptr) {
        for (int plane = 0; plane < kAdaptivePlanes; ++plane) {
            std::uint8_t** rows = tables.adaptiveDiameterTable[plane];
            if (rows == nullptr) continue;
            for (int row = 0; row < kAdaptiveRows; ++row) {
                if (rows[row] != nullptr) tableAllocator.release(rows[row]);
            }
            tableAllocator.release(rows);
        }
        tableAllocator.release(tables.adaptiveDiameterTable);
    }
    if (tables.blendTable != nullptr) {
        for (int row = 0; row < kBlendRows; ++row) {
            if (tables.blendTable[row] != nullptr) tableAllocator.release(tables.blendTable[row]);
        }
        tableAllocator.release(tables.blendTable);
    }
    tables = WorkTables{nullptr, nullptr};
}

}  // namespace

// Shrinks the disc linearly as the deviation nears the dynamic range, rounded to nearest: diameter
// 9, deviation 10 and range 40 give 9 * 0.75 + 0.5 = 7.25, so 7, while deviation 40 gives 0. Going
// through int first keeps the conversion of negative values defined.
std::uint8_t ComputeAdaptiveDiameter(int smoothingDiameter, int deviation, int dynamicRange) {
    const double quotient = static_cast<double>(deviation) / static_cast<double>(dynamicRange);
    const double value = static_cast<double>(smoothingDiameter) * (1.0 - quotient) + 0.5;
    return static_cast<std::uint8_t>(static_cast<int>(value));
}

// Truncates toward zero, so opposite differences give opposite steps: with a factor of 0.5, 3
// gives 1 and -3 gives -1.
std::int16_t ComputeBlendStep(double amountFactor, int difference) {
    return static_cast<std::int16_t>(static_cast<int>(static_cast<double>(difference) * amountFactor));
}

// Call this only while no table blocks exist, because FreeTables hands each block to the release
// function in force at that time.
void SetTableAllocator(const TableAllocator& allocator) {
    std::lock_guard<std::mutex> lock(sharedTablesMutex);
    tableAllocator = allocator;
}

void ResetTableAllocator() { SetTableAllocator(TableAllocator{std::malloc, std::free}); }

int BuildWorkTables() {
    std::lock_guard<std::mutex> lock(sharedTablesMutex);
    ++sharedTablesUsers;
    if (completeTables.load() != nullptr) return 0;
    // A set left half-built by an earlier failed start is thrown away and tried again.
    FreeTables(sharedTables);
    if (!AllocateTables(sharedTables)) return 1;
    FillBlendTable(sharedTables.blendTable);
    FillAdaptiveDiameterTable(sharedTables.adaptiveDiameterTable);
    // Published last, so a lock-free reader sees either null or fully filled tables.
    completeTables.store(&sharedTables);
    return 0;
}

int ReleaseWorkTables() {
    std::lock_guard<std::mutex> lock(sharedTablesMutex);
    if (sharedTablesUsers > 0) --sharedTablesUsers;
    if (sharedTablesUsers == 0) {
        // Withdrawn before the blocks are freed, so no later SharedWorkTables call can return
        // them.
        completeTables.store(nullptr);
        FreeTables(sharedTables);
    }
    return 0;
}

const WorkTables* SharedWorkTables() { return completeTables.load(); }
