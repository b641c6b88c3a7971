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

#if PELK_KERNELS_USE_AVX2
using Block = __m256i;

inline Block LoadBlock(const void* from) { return _mm256_loadu_si256(static_cast<const __m256i*>(from)); }
inline void StoreBlock(void* to, Block block) { _mm256_storeu_si256(static_cast<__m256i*>(to), block); }
inline Block Low(Block a, Block b) { return _mm256_min_epu8(a, b); }
inline Block High(Block a, Block b) { return _mm256_max_epu8(a, b); }
inline Block Colours(Block block) { return _mm256_and_si256(block, _mm256_set1_epi32(0xffffff)); }
#elif PELK_KERNELS_USE_SSE2
using Block = __m128i;

inline Block LoadBlock(const void* from) { return _mm_loadu_si128(static_cast<const __m128i*>(from)); }
inline void StoreBlock(void* to, Block block) { _mm_storeu_si128(static_cast<__m128i*>(to), block); }
inline Block Low(Block a, Block b) { return _mm_min_epu8(a, b); }
inline Block High(Block a, Block b) { return _mm_max_epu8(a, b); }
inline Block Colours(Block block) { return _mm_and_si128(block, _mm_set1_epi32(0xffffff)); }
#else
// The bytes of four pixels, ordered byte by byte.
struct Block {
    std::uint8_t byte[4 * kNetworkMedianPixels];
};

inline Block LoadBlock(const void* from) {
    Block block;
    std::memcpy(block.byte, from, sizeof block.byte);
    return block;
}
inline void StoreBlock(void* to, const Block& block) { std::memcpy(to, block.byte, sizeof block.byte); }
inline Block Low(const Block& a, const Block& b) {
    Block low;
    for (int k = 0; k < 4 * kNetworkMedianPixels; ++k) low.byte[k] = std::min(a.byte[k], b.byte[k]);
    return low;
}
inline Block High(const Block& a, const Block& b) {
    Block high;
    for (int k = 0; k < 4 * kNetworkMedianPixels; ++k) high.byte[k] = std::max(a.byte[k], b.byte[k]);
    return high;
}
inline Block Colours(Block block) {
    for (int k = 3; k < 4 * kNetworkMedianPixels; k += 4) block.byte[k] = 0;
    return block;
}
#endif


inline void Order(Block& low, Block& high) {
    const Block smaller = Low(low, high);
    high = High(low, high);
    low = smaller;
}

template <int diameter>
struct DiscNetwork {
    static constexpr MedianNetwork network = BuildMedianNetwork(diameter);
};

// The network unrolled: every wire a local block, which the compiler keeps
// in registers where they suffice.
template <const MedianNetwork& network, std::size_t... input, std::size_t... step>
inline void RunNetwork(const std::uint8_t* centre, std::ptrdiff_t pitch, std::uint32_t* medians,
                       std::index_sequence<input...>, std::index_sequence<step...>) {
    Block wires[] = {LoadBlock(centre + network.dy[input] * pitch + 4 * network.dx[input])...};
    (Order(wires[network.steps[step].a], wires[network.steps[step].b]), ...);
    StoreBlock(medians, Colours(wires[network.median]));
}

template <int diameter>
void DiscMedians(const std::uint8_t* centre, std::ptrdiff_t pitch, std::uint32_t* medians) {
    using Network = DiscNetwork<diameter>;
    RunNetwork<Network::network>(centre, pitch, medians, std::make_index_sequence<Network::network.inputCount>(),
                                 std::make_index_sequence<Network::network.stepCount>());
}

}  // namespace

void NetworkDiscMedians(int diameter, const std::uint8_t* centre, std::ptrdiff_t pitch, std::uint32_t* medians) {
    static_assert(kNetworkMostServed == (PELK_KERNELS_USE_AVX2 ? 11 : PELK_KERNELS_USE_SSE2 ? 10 : 6),
                  "a case below for every diameter served");
    // One copy of the network per diameter served, unrolled.
    switch (diameter) {
    case 5: DiscMedians<5>(centre, pitch, medians); break;
    case 6: DiscMedians<6>(centre, pitch, medians); break;
#if PELK_KERNELS_USE_SSE2
    case 7: DiscMedians<7>(centre, pitch, medians); break;
    case 8: DiscMedians<8>(centre, pitch, medians); break;
    case 9: DiscMedians<9>(centre, pitch, medians); break;
    case 10: DiscMedians<10>(centre, pitch, medians); break;
#endif
#if PELK_KERNELS_USE_AVX2
    case 11: DiscMedians<11>(centre, pitch, medians); break;
#endif
    default: break;
    }
}

}  // namespace PELK_KERNEL_NAMESPACE
