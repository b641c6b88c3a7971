/*
 * Works out a list of small spots from the frame size and index alone, then adds each spot's shift
 * to the pixels it covers. No state is kept between calls, so frames can be handled in any order.
 * The order of the random draws is part of the result: adding or moving one changes the specks
 * that follow.
 */
#include "tests/makers/add-specks/specks.h"

#include <algorithm>
#include <random>

std::vector<Speck> SpecksForFrame(int width, int height, std::uint64_t frameIndex) {
    // mt19937's raw output is fixed by the standard, the library's
    // distributions are not, so the numbers are shaped here.
    std::mt19937 random(static_cast<std::uint32_t>(frameIndex * 2654435761u + 19));
    const long long area = static_cast<long long>(width) * height;
    // 640x480 gives 307200 / 2500 = 122 specks; a frame under 2500 pixels still gets one.
    const long long count = std::max(1LL, area / 2500);
    std::vector<Speck> specks;
    specks.reserve(static_cast<std::size_t>(count));
    for (long long i = 0; i < count; ++i) {
        Speck speck;
        speck.centreX = static_cast<int>(random() % static_cast<std::uint32_t>(width));
        speck.centreY = static_cast<int>(random() % static_cast<std::uint32_t>(height));
        // A single pixel, or a disc of 5 or 9 pixels.
        speck.radiusSquared = static_cast<int>(random() % 3);
        const int strength = 60 + static_cast<int>(random() % 51);
        speck.shift = random() % 2 ? strength : -strength;
        specks.push_back(speck);
    }
    return specks;
}

void PaintSpecks(std::uint8_t* pixels, int width, int height, const std::vector<Speck>& specks) {
    // Overlapping specks add up in list order with a clamp after each: 200 shifted by 110 and then
    // -60 ends at 195, the other way round at 250.
    for (const Speck& speck : specks) {
        const int reach = speck.radiusSquared >= 1 ? 1 : 0;
        for (int y = std::max(0, speck.centreY - reach);
             y <= std::min(height - 1, speck.centreY + reach); ++y) {
            for (int x = std::max(0, speck.centreX - reach);
                 x <= std::min(width - 1, speck.centreX + reach); ++x) {
                const int dx = x - speck.centreX;
                const int dy = y - speck.centreY;
                // The corners lie at squared distance 2, so only radiusSquared 2 fills the 3x3
                // square; 1 leaves a plus of 5 pixels.
                if (dx * dx + dy * dy > speck.radiusSquared) continue;
                std::uint8_t* pixel = pixels + (static_cast<std::size_t>(y) * width + x) * 4;
                for (int channel = 0; channel < 3; ++channel) {
                    pixel[channel] = static_cast<std::uint8_t>(
                        std::clamp(pixel[channel] + speck.shift, 0, 255));
                }
            }
        }
    }
}
