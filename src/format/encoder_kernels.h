// The copies of the pixel loops that live outside rgb565_encoders.cpp,
// which picks among them, and what those copies share. Not for use
// elsewhere: the library's face is format/rgb565_encoders.h.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define BMP565_X86_ENCODERS 1
#include <immintrin.h>
// x86-64 only: 32-bit x86 has eight vector registers, too few for the
// AVX-512 look-up's table.
#if defined(__x86_64__)
#define BMP565_X86_64_LOOK_UP 1
#endif
#endif

namespace bmp565 {
namespace kernels {

// 8-bit indexes (palette_look_ups.cpp): PixelEncoder::look_up and
// PixelEncoder::largest_index.
void look_up_plain(const std::uint16_t* table, const std::uint8_t* indexes, std::uint8_t* out, std::size_t count);
std::uint8_t largest_index_plain(const std::uint8_t* indexes, std::size_t count);
#ifdef BMP565_X86_ENCODERS
std::uint8_t largest_index_avx2(const std::uint8_t* indexes, std::size_t count);
#endif
#ifdef BMP565_X86_64_LOOK_UP
void look_up_avx512(const std::uint16_t* table, const std::uint8_t* indexes, std::uint8_t* out, std::size_t count);
void look_up_avx512vbmi(const std::uint16_t* table, const std::uint8_t* indexes, std::uint8_t* out, std::size_t count);

// 64 pixels' first and second output bytes, a register each, into the
// 128 bytes they go out as: `pixels0` pixels 0 to 31, `pixels32` the rest.
// unpacklo/hi interleave within 128-bit lanes (lane k of the one holds
// pixels 16k to 16k + 7, of the other 16k + 8 to 16k + 15), and two lane
// permutes put the lanes in order.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void interleave_byte_pairs(__m512i first,
                                                                                             __m512i second,
                                                                                             __m512i& pixels0,
                                                                                             __m512i& pixels32)
{
    const __m512i low_half = _mm512_unpacklo_epi8(first, second), high_half = _mm512_unpackhi_epi8(first, second);
    pixels0 = _mm512_permutex2var_epi64(low_half, _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0), high_half);
    pixels32 = _mm512_permutex2var_epi64(low_half, _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4), high_half);
}
#endif

}  // namespace kernels
}  // namespace bmp565
