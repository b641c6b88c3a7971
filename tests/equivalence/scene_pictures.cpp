/*
 * Builds a test picture in two stages: one recipe of random settings is drawn for the whole
 * picture, then each pixel is computed from its position, disturbed by noise, clamped and packed.
 * Both stages draw from the caller's generator, so the picture depends on its state and on the
 * order of the draws; moving or adding one changes what follows.
 */
#include "tests/equivalence/scene_pictures.h"

namespace {

int Clamp8(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// Uniform in lowest ... highest, from mt19937's raw numbers only, so the
// pictures are the same with every standard library.
int Uniform(std::mt19937& random, int lowest, int highest) {
    // Needs lowest <= highest. For -40 ... 40 the remainder is 0 ... 80, then shifted down by 40.
    return lowest + static_cast<int>(random() % static_cast<std::uint32_t>(highest - lowest + 1));
}

enum class Base { flat, gradient, blocks, stripes };

struct SceneRecipe {
    Base base;
    int colour[3];
    int slope[3][2];  // per channel: change per 16 pixels along x and y
    int blockSize;
    int noise;        // amplitude of the gentle noise, 0 for none
    int strongNoisePerMille;
    int outlierPerMille;  // pixels with a channel at 0 or 255, or wholly random
};

SceneRecipe RandomRecipe(std::mt19937& random) {
    SceneRecipe recipe{};
    // The upper bound must follow the number of enumerators in Base.
    recipe.base = static_cast<Base>(Uniform(random, 0, 3));
    for (int channel = 0; channel < 3; ++channel) {
        recipe.colour[channel] = Uniform(random, 0, 255);
        recipe.slope[channel][0] = Uniform(random, -40, 40);
        recipe.slope[channel][1] = Uniform(random, -40, 40);
    }
    // At least 1, because BaseValue divides by it.
    recipe.blockSize = Uniform(random, 1, 24);
    const int noiseKinds[] = {0, 0, 2, 6, 12, 30, 80};
    recipe.noise = noiseKinds[Uniform(random, 0, 6)];
    recipe.strongNoisePerMille = Uniform(random, 0, 3) == 0 ? Uniform(random, 0, 300) : 0;
    recipe.outlierPerMille = Uniform(random, 0, 2) == 0 ? Uniform(random, 0, 150) : 0;
    return recipe;
}

int BaseValue(const SceneRecipe& recipe, int channel, int x, int y) {
    const int colour = recipe.colour[channel];
    switch (recipe.base) {
    case Base::flat:
        return colour;
    case Base::gradient:
        // Dividing after the sum keeps small slopes: slope 5 at x = 8, y = 0 adds 40 / 16 = 2. The
        // result may leave 0 ... 255 until RandomScene clamps it.
        return colour + (recipe.slope[channel][0] * x + recipe.slope[channel][1] * y) / 16;
    case Base::blocks:
        return (x / recipe.blockSize + y / recipe.blockSize) % 2 == 0 ? colour : 255 - colour;
    case Base::stripes:
        return (x / recipe.blockSize) % 3 == 0 ? colour : colour / 2;
    }
    return colour;
}

}  // namespace

Image RandomScene(int width, int height, std::mt19937& random) {
    const SceneRecipe recipe = RandomRecipe(random);
    Image image = MakeImage(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = (random() & 0xFFu) << 24;
            // Drawn once per pixel, while the kind below is drawn per channel.
            const bool outlier = static_cast<int>(random() % 1000) < recipe.outlierPerMille;
            for (int channel = 0; channel < 3; ++channel) {
                int value = BaseValue(recipe, channel, x, y);
                if (recipe.noise > 0) value += Uniform(random, -recipe.noise, recipe.noise);
                if (static_cast<int>(random() % 1000) < recipe.strongNoisePerMille) {
                    value += Uniform(random, -100, 100);
                }
                if (outlier) {
                    const int kind = Uniform(random, 0, 2);
                    // Replaces the noisy value, so 0 and 255 stay exact.
                    value = kind == 0 ? 0 : kind == 1 ? 255 : Uniform(random, 0, 255);
                }
                // Unclamped, a negative value would spill ones into the higher channels.
                pixel |= static_cast<std::uint32_t>(Clamp8(value)) << (8 * channel);
            }
            image.pixels[static_cast<std::size_t>(y) * width + x] = pixel;
        }
    }
    return image;
}
