#include "engine/filter/kernels/network_median.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if PELK_KERNELS_USE_AVX2
#include <immintrin.h>
#elif PELK_KERNELS_USE_SSE2
#include <emmintrin.h>
#endif

namespace PELK_KERNEL_NAMESPACE {

namespace {

// A block of pixels in one vector register: each sample of each pixel in a
// lane of its own, 8-bit or 16-bit samples, ordered lane by lane. Only
// the exchange and the colour mask depend on the sample size.
#if PELK_KERNELS_USE_AVX2
using Block = __m256i;

inline Block LoadBlock(const void* from) { return _mm256_loadu_si256(static_cast<const __m256i*>(from)); }
inline void StoreBlock(void* to, Block block) { _mm256_storeu_si256(static_cast<__m256i*>(to), block); }

inline void Order(std::uint8_t, Block& low, Block& high) {
    const Block smaller = _mm256_min_epu8(low, high);
    high = _mm256_max_epu8(low, high);
    low = smaller;
}
inline void Order(std::uint16_t, Block& low, Block& high) {
    const Block smaller = _mm256_min_epu16(low, high);
    high = _mm256_max_epu16(low, high);
    low = smaller;
}
inline Block Colours(std::uint8_t, Block block) { return _mm256_and_si256(block, _mm256_set1_epi32(0xffffff)); }
inline Block Colours(std::uint16_t, Block block) {
    return _mm256_and_si256(block, _mm256_set1_epi64x(0xffffffffffff));
}
#elif PELK_KERNELS_USE_SSE2
using Block = __m128i;

inline Block LoadBlock(const void* from) { return _mm_loadu_si128(static_cast<const __m128i*>(from)); }
inline void StoreBlock(void* to, Block block) { _mm_storeu_si128(static_cast<__m128i*>(to), block); }

inline void Order(std::uint8_t, Block& low, Block& high) {
    const Block smaller = _mm_min_epu8(low, high);
    high = _mm_max_epu8(low, high);
    low = smaller;
}
// SSE2 has no unsigned 16-bit minimum, but a signed one: 16-bit samples
// enter the network with their top bits flipped, which orders them as
// signed numbers, and leave it flipped back. Two independent operations an
// exchange instead of a chain of three.
inline void Order(std::uint16_t, Block& low, Block& high) {
    const Block smaller = _mm_min_epi16(low, high);
    high = _mm_max_epi16(low, high);
    low = smaller;
}
inline Block Colours(std::uint8_t, Block block) { return _mm_and_si128(block, _mm_set1_epi32(0xffffff)); }
inline Block Colours(std::uint16_t, Block block) {
    return _mm_and_si128(block, _mm_set_epi32(0xffff, -1, 0xffff, -1));
}
#else
struct Block {
    std::uint8_t byte[kNetworkBlockBytes];
};

inline Block LoadBlock(const void* from) {
    Block block;
    std::memcpy(block.byte, from, sizeof block.byte);
    return block;
}
inline void StoreBlock(void* to, const Block& block) { std::memcpy(to, block.byte, sizeof block.byte); }

template <typename Sample>
inline void Order(Sample, Block& low, Block& high) {
    Sample lows[kNetworkBlockBytes / sizeof(Sample)];
    Sample highs[kNetworkBlockBytes / sizeof(Sample)];
    std::memcpy(lows, low.byte, sizeof lows);
    std::memcpy(highs, high.byte, sizeof highs);
    for (std::size_t k = 0; k < kNetworkBlockBytes / sizeof(Sample); ++k) {
        const Sample smaller = std::min(lows[k], highs[k]);
        highs[k] = std::max(lows[k], highs[k]);
        lows[k] = smaller;
    }
    std::memcpy(low.byte, lows, sizeof lows);
    std::memcpy(high.byte, highs, sizeof highs);
}
// The fourth sample of every pixel cleared.
template <typename Sample>
inline Block Colours(Sample, Block block) {
    for (std::size_t k = 3 * sizeof(Sample); k < kNetworkBlockBytes; k += 4 * sizeof(Sample)) {
        std::memset(block.byte + k, 0, sizeof(Sample));
    }
    return block;
}
#endif

// The form samples take on the wires: as they are, but for 16-bit samples
// on SSE2 (see Order there), whose top bits are flipped on the way in and
// flipped back, by the same call, on the way out.
template <typename Sample>
inline Block WireForm(Sample, Block block) {
#if PELK_KERNELS_USE_SSE2 && !PELK_KERNELS_USE_AVX2
    if constexpr (sizeof(Sample) == 2) return _mm_xor_si128(block, _mm_set1_epi16(-0x8000));
#endif
    return block;
}

static_assert(sizeof(Block) == kNetworkBlockBytes, "one block per vector register");

template <int diameter>
struct DiscNetwork {
    static constexpr MedianNetwork network = BuildMedianNetwork(diameter);
};

// The network of the nested discs least ... top.
template <int least, int top>
struct ChainNetwork {
    static constexpr MedianNetwork Build() {
        int chain[kNetworkMaxChain] = {};
        for (int d = least; d <= top; ++d) chain[d - least] = d;
        return BuildChainMedianNetwork(chain, top - least + 1);
    }
    static constexpr MedianNetwork network = Build();
};

// Steps first ... first + sizeof...(step) - 1 of the network on the wires.
// Forced inline, as the wires stay in registers only inside one function.
template <typename Sample, const MedianNetwork& network, int first, std::size_t... step>
[[gnu::always_inline]] inline void RunSteps(Block* wires, std::index_sequence<step...>) {
    (Order(Sample{}, wires[network.steps[first + step].a], wires[network.steps[first + step].b]), ...);
}

// From chain disc i on: its steps, then its median stored to
// medians + i * kNetworkBlockBytes before later steps move it.
template <typename Sample, const MedianNetwork& network, int i>
[[gnu::always_inline]] inline void RunChain(Block* wires, std::uint8_t* medians) {
    constexpr int first = i == 0 ? 0 : network.chainStepEnd[i - 1];
    RunSteps<Sample, network, first>(wires, std::make_index_sequence<network.chainStepEnd[i] - first>());
    StoreBlock(medians + i * kNetworkBlockBytes, Colours(Sample{}, WireForm(Sample{}, wires[network.chainMedian[i]])));
    if constexpr (i + 1 < network.chainLength) RunChain<Sample, network, i + 1>(wires, medians);
}

// The network unrolled: every wire a local block, which the compiler keeps
// in registers where they suffice.
template <typename Sample, const MedianNetwork& network, std::size_t... input>
inline void RunNetwork(const std::uint8_t* centre, std::ptrdiff_t pitch, std::uint8_t* medians,
                       std::index_sequence<input...>) {
    constexpr std::ptrdiff_t pixelBytes = 4 * sizeof(Sample);
    Block wires[] = {WireForm(Sample{}, LoadBlock(centre + network.dy[input] * pitch + pixelBytes * network.dx[input]))...};
    RunChain<Sample, network, 0>(wires, medians);
}

template <typename Sample, const MedianNetwork& network>
void RunWholeNetwork(const std::uint8_t* centre, std::ptrdiff_t pitch, void* medians) {
    RunNetwork<Sample, network>(centre, pitch, static_cast<std::uint8_t*>(medians),
                                std::make_index_sequence<network.inputCount>());
}

// The networks a call may run, one per diameter d: Networks<d>::network.
// A block whose largest disc is `top` takes the chain up to it; a deep pair
// the discs of top - 1 and top.
template <int top>
struct TopChainNetwork {
    static constexpr const MedianNetwork& network = ChainNetwork<NetworkChainLeast(top), top>::network;
};

template <int top>
struct PairNetwork {
    static constexpr const MedianNetwork& network = ChainNetwork<top - 1, top>::network;
};

// Each network a function of its own: the small ones then need none of the
// stack and saved registers the large ones do.
template <typename Sample, const MedianNetwork& network>
[[gnu::noinline]] void RunNetworkOutOfLine(const std::uint8_t* centre, std::ptrdiff_t pitch, void* medians) {
    RunWholeNetwork<Sample, network>(centre, pitch, medians);
}

// One copy of the network of each diameter from `least` on, unrolled; runs
// the one of `diameter`.
template <typename Sample, template <int> class Networks, bool kOutOfLine, int least, int... more>
void RunNetworkOf(int diameter, const std::uint8_t* centre, std::ptrdiff_t pitch, void* medians,
                  std::integer_sequence<int, least, more...>) {
    if (diameter == least) {
        if constexpr (kOutOfLine) {
            RunNetworkOutOfLine<Sample, Networks<least>::network>(centre, pitch, medians);
        } else {
            RunWholeNetwork<Sample, Networks<least>::network>(centre, pitch, medians);
        }
    } else if constexpr (sizeof...(more) > 0) {
        RunNetworkOf<Sample, Networks, kOutOfLine>(diameter, centre, pitch, medians,
                                                   std::integer_sequence<int, more...>());
    }
}

// The diameters least ... most.
template <int least, int... step>
constexpr auto DiametersFrom(std::integer_sequence<int, step...>) {
    return std::integer_sequence<int, (least + step)...>();
}

template <int least, int most>
constexpr auto Diameters() {
    return DiametersFrom<least>(std::make_integer_sequence<int, most - least + 1>());
}

}  // namespace

void NetworkChainMedians(int top, const std::uint8_t* centre, std::ptrdiff_t pitch,
                         std::uint32_t (*medians)[kNetworkMedianPixels]) {
    RunNetworkOf<std::uint8_t, TopChainNetwork, true>(top, centre, pitch, medians,
                                                       Diameters<kNetworkLeastServed, kNetworkMostServed>());
}

void DeepNetworkDiscMedians(int diameter, const std::uint8_t* centre, std::ptrdiff_t pitch, std::uint64_t* medians) {
    RunNetworkOf<std::uint16_t, DiscNetwork, false>(diameter, centre, pitch, medians,
                                                    Diameters<kDeepNetworkLeastServed, kDeepNetworkMostServed>());
}

void DeepNetworkPairMedians(int top, const std::uint8_t* centre, std::ptrdiff_t pitch,
                            std::uint64_t (*medians)[kDeepNetworkMedianPixels]) {
    RunNetworkOf<std::uint16_t, PairNetwork, true>(top, centre, pitch, medians,
                                                   Diameters<kDeepNetworkLeastServed + 1, kDeepNetworkMostServed>());
}

}  // namespace PELK_KERNEL_NAMESPACE
