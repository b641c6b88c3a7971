/*
 * Pins down how settings and pixels lie in memory, because other code copies them as raw bytes.
 * The settings tests move data between a FilterConfig and plain 32-bit integers with memcpy and
 * compare that with access by name and by index, so a reordered, resized or added field fails
 * here. The pixel tests do the same for a frame: they pack a colour, store it through a view and
 * look at the bytes or the buffer word it landed in.
 */
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "engine/settings/filter_config.h"
#include "engine/frame/frame_view.h"

namespace {

constexpr std::int32_t kDefaults[kConfigFieldCount] = {7, 4, 255, 20, 127, 0, 0, 0};

TEST(SetDefaultConfig, WritesEveryFieldWhateverTheBlockHeld) {
    // Several fills are needed because three defaults are 0: over a block of zeros a field that
    // was skipped would pass, while over 0xFF it would read -1.
    for (const int fill : {0x00, 0xFF, 0x80, 0x7F, 0xA5}) {
        SCOPED_TRACE(testing::Message() << "block filled with 0x" << std::hex << fill);
        FilterConfig config;
        std::memset(&config, fill, sizeof config);
        SetDefaultConfig(config);
        std::int32_t stored[kConfigFieldCount];
        std::memcpy(stored, &config, sizeof stored);
        for (int i = 0; i < kConfigFieldCount; ++i) EXPECT_EQ(stored[i], kDefaults[i]) << "field " << i;
    }
}

// The host copies the 32 bytes and the script line lists them in this order.
TEST(FilterConfig, FieldsLieInStorageOrder) {
    const std::int32_t stored[kConfigFieldCount] = {11, 12, 13, 14, 15, 16, 17, 18};
    FilterConfig config;
    std::memcpy(&config, stored, sizeof config);
    EXPECT_EQ(config.detectionDiameter, 11);
    EXPECT_EQ(config.smoothingDiameter, 12);
    EXPECT_EQ(config.dynamicRange, 13);
    EXPECT_EQ(config.medianThreshold, 14);
    EXPECT_EQ(config.medianAmount, 15);
    EXPECT_EQ(config.debugMode, 16);
    EXPECT_EQ(config.bypass, 17);
    EXPECT_EQ(config.allowLarger, 18);
    for (int i = 0; i < kConfigFieldCount; ++i) {
        SCOPED_TRACE(testing::Message() << "field " << i);
        EXPECT_EQ(ConfigField(config, i), stored[i]);
        FilterConfig changed = config;
        // All four bytes of -1 are 0xFF, so the byte comparison below holds in any byte order and
        // shows that index i reaches exactly bytes 4 * i to 4 * i + 3.
        ConfigField(changed, i) = -1;
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&changed) + 4 * i, "\xff\xff\xff\xff", 4), 0);
        EXPECT_TRUE(changed != config);
    }
}

TEST(PixelFormat, StoredPixelIsRedGreenBlueWithTheTopByteCleared) {
    const std::uint32_t packed = PackPixel(0x12, 0x34, 0x56);
    EXPECT_EQ(packed, 0x123456u);
    // Starts with every bit set, so the top byte reads 0 only if the store clears it.
    std::uint32_t word = 0xFFFFFFFF;
    StorePixel(MakeFrameView(&word, 1, 1), 0, 0, packed);
    unsigned char bytes[4];
    std::memcpy(bytes, &word, sizeof bytes);
    // Lowest byte first, so 0x00123456 lies in memory as 56 34 12 00.
    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(bytes[2], 0x12);
    EXPECT_EQ(bytes[3], 0x00);
}

TEST(PixelFormat, PixelAddressFollowsThePitch) {
    struct Case {
        const char* name;
        int rowWords;  // pitch in pixels
        // Row times pitch plus column for pixel (2, 3): 3 * 7 + 2 = 23, and bottom-up 3 * -8 + 2 =
        // -22.
        std::ptrdiff_t expectedIndex;
    };
    const Case cases[] = {
        {"rows without gaps", 5, 17},
        {"padded rows", 7, 23},
        {"bottom-up rows without gaps", -5, -13},
        {"bottom-up padded rows", -8, -22},
    };
    std::uint32_t buffer[64] = {};
    // Views start in the middle of the buffer because bottom-up rows go to lower addresses; index
    // -22 is still word 10 of the buffer.
    std::uint32_t* middle = buffer + 32;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const FrameView frame{middle, 5, 4, static_cast<std::ptrdiff_t>(row.rowWords) * 4};
        EXPECT_EQ(PixelBytes(frame, 2, 3), reinterpret_cast<const std::uint8_t*>(middle + row.expectedIndex));
        StorePixel(frame, 2, 3, 0x00ABCDEF);
        EXPECT_EQ(middle[row.expectedIndex], 0x00ABCDEFu);
    }
    EXPECT_EQ(MakeFrameView(middle, 5, 4).pitch, 20);
}

}  // namespace
