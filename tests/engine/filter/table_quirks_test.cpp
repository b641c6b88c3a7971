/*
 * Compares the built tables with exact integer arithmetic and pins down where they fall short of
 * it by one. The fixture holds one set per test, so tables() may be used only between SetUp and
 * TearDown. Each test stops at a difference of another kind, then checks how many there were.
 */
#include <gtest/gtest.h>

#include "engine/filter/work_tables.h"

namespace {

class SharedTables : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(BuildWorkTables(), 0); }
    void TearDown() override { ReleaseWorkTables(); }
    const WorkTables& tables() const { return *SharedWorkTables(); }
};

// k * (1 - l / n) rounded half up, in exact integer arithmetic.
int ExactAdaptiveDiameter(int k, int l, int n) { return (2 * k * (n - l) + n) / (2 * n); }

TEST_F(SharedTables, AdaptiveDiameterQuirksAreThoseOfDoublePrecision) {
    int quirks = 0;
    for (int k = 3; k <= 32; ++k) {
        for (int n = 1; n <= 255; ++n) {
            for (int l = 0; l <= n; ++l) {
                const int entry = tables().adaptiveDiameterTable[k - 3][l][n - 1];
                const int exact = ExactAdaptiveDiameter(k, l, n);
                if (entry != exact) {
                    ASSERT_EQ(entry, exact - 1) << "k=" << k << " l=" << l << " n=" << n;
                    ++quirks;
                }
            }
        }
    }
    EXPECT_EQ(quirks, 898);
    // For k=3, l=5, n=6 the exact value is 0.5, rounded up to (6 + 6) / 12 = 1, yet the entry is
    // 0.
    EXPECT_EQ(tables().adaptiveDiameterTable[0][5][5], 0);
}

TEST_F(SharedTables, BlendQuirksAreThoseOfTheRunningSum) {
    int quirks = 0;
    for (int a = 0; a < 256; ++a) {
        for (int d = -255; d <= 255; ++d) {
            const int entry = tables().blendTable[a][d + 255];
            const int exact = d * a / 255;  // C++ division truncates toward zero
            if (entry != exact) {
                // Rows below 33 must be exact; at a=33, d=85 the quotient is 2805 / 255 = 11 but
                // the entry 10.
                ASSERT_GE(a, 33);
                ASSERT_EQ(std::abs(entry), std::abs(exact) - 1) << "a=" << a << " d=" << d;
                ++quirks;
            }
        }
    }
    EXPECT_EQ(quirks, 2754);
}

}  // namespace
