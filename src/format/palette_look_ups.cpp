// 8-bit palette indexes: their colours looked up, and the largest of them
// found, one copy of each loop for each CPU extension worth it.
#include <algorithm>
#include <cstring>

#include "format/encoder_kernels.h"

namespace bmp565 {
namespace kernels {

// A look-up per pixel is about one cycle; four pixels go out in one store.
void look_up_plain(const std::uint16_t* table, const std::uint8_t* indexes, std::uint8_t* out, std::size_t count)
{
    std::size_t x = 0;
    for (; x + 4 <= count; x += 4) {
        const std::uint16_t four[4] = {table[indexes[x]], table[indexes[x + 1]], table[indexes[x + 2]],
                                       table[indexes[x + 3]]};
        std::memcpy(out + 2 * x, four, sizeof four);
    }
    for (; x < count; ++x) std::memcpy(out + 2 * x, &table[indexes[x]], 2);
}

std::uint8_t largest_index_plain(const std::uint8_t* indexes, std::size_t count)
{
    std::uint8_t largest = 0;
    for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, indexes[i]);
    return largest;
}

#ifdef BMP565_X86_ENCODERS
// The compiler's copy of the plain loop keeps one 16-byte maximum, and each
// step waits for the one before: four of 32 bytes take 128 indexes a step,
// 5 times as fast (a picture of 480 x 272: 1.0 us instead of 5.6).
__attribute__((target("avx2"))) std::uint8_t largest_index_avx2(const std::uint8_t* indexes, std::size_t count)
{
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    std::size_t i = 0;
    for (; i + 128 <= count; i += 128) {
        const auto* at = reinterpret_cast<const __m256i*>(indexes + i);
        a = _mm256_max_epu8(a, _mm256_loadu_si256(at));
        b = _mm256_max_epu8(b, _mm256_loadu_si256(at + 1));
        c = _mm256_max_epu8(c, _mm256_loadu_si256(at + 2));
        d = _mm256_max_epu8(d, _mm256_loadu_si256(at + 3));
    }
    for (; i + 32 <= count; i += 32)
        a = _mm256_max_epu8(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indexes + i)));
    a = _mm256_max_epu8(_mm256_max_epu8(a, b), _mm256_max_epu8(c, d));
    __m128i m = _mm_max_epu8(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 8));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 4));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 2));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 1));
    const auto largest = static_cast<std::uint8_t>(_mm_cvtsi128_si32(m));
    return std::max(largest, largest_index_plain(indexes + i, count - i));
}

#ifdef BMP565_X86_64_LOOK_UP
// AVX-512 holds the whole table in eight registers, and a two-table word
// permute looks up 32 pixels at once in 64 of its values: four of them and
// three blends on bits 6 and 7 of the index give 32 colours, 6 times as
// fast as a look-up per pixel (64 M pixels: 3.4 ms instead of 21). AVX2
// gathers were measured no faster than the plain loop. x86-64 only: 32-bit
// x86 has eight vector registers, too few for the table.
__attribute__((target("avx512f,avx512bw"))) void look_up_avx512(const std::uint16_t* table, const std::uint8_t* indexes,
                                                                std::uint8_t* out, std::size_t count)
{
    __m512i quarter[8];
    for (int i = 0; i < 8; ++i) quarter[i] = _mm512_loadu_si512(table + 32 * i);
    const __m512i bit6 = _mm512_set1_epi16(64), bit7 = _mm512_set1_epi16(128);
    std::size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m512i index = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(indexes + x)));
        const __m512i from0 = _mm512_permutex2var_epi16(quarter[0], index, quarter[1]);
        const __m512i from64 = _mm512_permutex2var_epi16(quarter[2], index, quarter[3]);
        const __m512i from128 = _mm512_permutex2var_epi16(quarter[4], index, quarter[5]);
        const __m512i from192 = _mm512_permutex2var_epi16(quarter[6], index, quarter[7]);
        const __mmask32 high6 = _mm512_test_epi16_mask(index, bit6);
        const __mmask32 high7 = _mm512_test_epi16_mask(index, bit7);
        const __m512i colours = _mm512_mask_blend_epi16(high7, _mm512_mask_blend_epi16(high6, from0, from64),
                                                        _mm512_mask_blend_epi16(high6, from128, from192));
        _mm512_storeu_si512(out + 2 * x, colours);
    }
    look_up_plain(table, indexes + x, out + 2 * x, count - x);
}

namespace {

// With AVX-512 VBMI a byte permute looks up 64 pixels at once in 128 of a
// table's bytes: the table split into its values' first and second bytes,
// two permutes and a blend on bit 7 give each, and two unpacks and two
// lane permutes put them in order: 64 pixels in 14 instructions, where the
// word permutes above take 22.
struct SplitTable {
    __m512i first[4], second[4];  // the values' first bytes, 64 a register, and their second
};

__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline void look_up_64(const SplitTable& table,
                                                                                             __m512i index,
                                                                                             __m512i& pixels0,
                                                                                             __m512i& pixels32)
{
    const __mmask64 high = _mm512_movepi8_mask(index);
    const __m512i a = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(table.first[0], index, table.first[1]),
                                             _mm512_permutex2var_epi8(table.first[2], index, table.first[3]));
    const __m512i b = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(table.second[0], index, table.second[1]),
                                             _mm512_permutex2var_epi8(table.second[2], index, table.second[3]));
    interleave_byte_pairs(a, b, pixels0, pixels32);
}

}  // namespace

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void look_up_avx512vbmi(const std::uint16_t* table,
                                                                               const std::uint8_t* indexes,
                                                                               std::uint8_t* out, std::size_t count)
{
    // The even bytes of two registers of values, and the odd ones.
    const __m512i even =
        _mm512_set_epi64(0x7e7c7a7876747270, 0x6e6c6a6866646260, 0x5e5c5a5856545250, 0x4e4c4a4846444240,
                         0x3e3c3a3836343230, 0x2e2c2a2826242220, 0x1e1c1a1816141210, 0x0e0c0a0806040200);
    const __m512i odd = _mm512_add_epi8(even, _mm512_set1_epi8(1));
    SplitTable split;
    for (int i = 0; i < 4; ++i) {
        const __m512i low = _mm512_loadu_si512(table + 64 * i), high = _mm512_loadu_si512(table + 64 * i + 32);
        split.first[i] = _mm512_permutex2var_epi8(low, even, high);
        split.second[i] = _mm512_permutex2var_epi8(low, odd, high);
    }
    std::size_t x = 0;
    __m512i pixels0, pixels32;
    for (; x + 64 <= count; x += 64) {
        look_up_64(split, _mm512_loadu_si512(indexes + x), pixels0, pixels32);
        _mm512_storeu_si512(out + 2 * x, pixels0);
        _mm512_storeu_si512(out + 2 * x + 64, pixels32);
    }
    // The last 1 to 63 through masks: no byte read or written past them.
    const std::size_t left = count - x;
    if (left == 0) return;
    const __mmask64 all = ~__mmask64{0};
    look_up_64(split, _mm512_maskz_loadu_epi8(all >> (64 - left), indexes + x), pixels0, pixels32);
    const std::size_t bytes = 2 * left;
    _mm512_mask_storeu_epi8(out + 2 * x, bytes >= 64 ? all : all >> (64 - bytes), pixels0);
    if (bytes > 64) _mm512_mask_storeu_epi8(out + 2 * x + 64, all >> (128 - bytes), pixels32);
}
#endif
#endif

}  // namespace kernels
}  // namespace bmp565
