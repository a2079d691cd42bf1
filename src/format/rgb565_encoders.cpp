#include "format/rgb565_encoders.h"

#include <cstring>

#include "format/device_files.h"
#include "format/encoder_kernels.h"

namespace bmp565 {

namespace {

using namespace kernels;

#if defined(__GNUC__)
#define BMP565_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define BMP565_ALWAYS_INLINE inline
#endif

// A plain loop over a run of pixels, one byte at a time; with the pointers
// known not to overlap, the compiler vectorises it.
// `Step` is the bytes of a source pixel: 3 (blue, green, red) or 4 (and
// one unused byte).
template <std::size_t Step>
BMP565_ALWAYS_INLINE void encode_loop(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                      std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        out[2 * i] = rgb565_high(in[Step * i + 1], in[Step * i + 2]);
        out[2 * i + 1] = rgb565_low(in[Step * i], in[Step * i + 1]);
    }
}

void encode_bgr_plain(const std::uint8_t* bgr, std::uint8_t* out, std::size_t count)
{
    encode_loop<3>(bgr, out, count);
}

void encode_bgrx_plain(const std::uint8_t* bgrx, std::uint8_t* out, std::size_t count)
{
    encode_loop<4>(bgrx, out, count);
}

// The fourth bytes of four-byte pixels: counted apart from the encoding,
// in a loop the compiler vectorises.
BMP565_ALWAYS_INLINE void tally_loop(const std::uint8_t* bgra, std::size_t count, AlphaTally& tally)
{
    std::uint32_t opaque = 0, any = 0;
    for (std::size_t i = 0; i < count; ++i) {
        opaque += bgra[4 * i + 3] == 0xFF;
        any |= bgra[4 * i + 3];
    }
    tally.opaque += opaque;
    tally.any |= any;
}

void encode_bgra_plain(const std::uint8_t* bgra, std::uint8_t* out, std::size_t count, AlphaTally& tally)
{
    encode_loop<4>(bgra, out, count);
    tally_loop(bgra, count, tally);
}

// Each pixel's two bytes are taken as one 16-bit value and turned round:
// copied byte by byte, the row read and the row written might overlap as
// far as the compiler knew, and it kept to a slow loop.
void swap_rgb565_plain(const std::uint8_t* stored, std::uint8_t* out, std::size_t count)
{
    for (std::size_t x = 0; x < count; ++x) {
        std::uint16_t value;
        std::memcpy(&value, stored + 2 * x, 2);
        value = static_cast<std::uint16_t>(value << 8 | value >> 8);
        std::memcpy(out + 2 * x, &value, 2);
    }
}

#ifdef BMP565_X86_ENCODERS

// The three-byte loads vectorise well only with SSSE3's byte shuffles, which
// the x86-64 baseline lacks: a copy of the same loop built for them, chosen
// at run time, encodes three to five times as fast as the plain one.
__attribute__((target("ssse3"))) void encode_bgr_ssse3(const std::uint8_t* bgr, std::uint8_t* out, std::size_t count)
{
    encode_loop<3>(bgr, out, count);
}

__attribute__((target("ssse3"))) void encode_bgrx_ssse3(const std::uint8_t* bgrx, std::uint8_t* out, std::size_t count)
{
    encode_loop<4>(bgrx, out, count);
}

// With AVX2, 16 pixels at a time by hand, about 1.7 times as fast as the
// compiler's AVX2 copy of the loop: byte shuffles put each pixel's green and
// red into one 16-bit word (red high) and its blue into another, three
// masks and shifts make the RGB565 value, and a last shuffle puts its high
// byte first. Each 128-bit half works on its own pixels.
__attribute__((target("avx2"))) inline __m256i rgb565_words(__m256i green_red, __m256i blue)
{
    const __m256i red_bits = _mm256_and_si256(green_red, _mm256_set1_epi16(static_cast<short>(0xF800)));
    const __m256i green_bits = _mm256_and_si256(_mm256_slli_epi16(green_red, 3), _mm256_set1_epi16(0x07E0));
    const __m256i value = _mm256_or_si256(_mm256_or_si256(red_bits, green_bits), _mm256_srli_epi16(blue, 3));
    const __m256i high_first = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4,
                                                7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    return _mm256_shuffle_epi8(value, high_first);
}

__attribute__((target("avx2"))) inline __m128i load16(const std::uint8_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

__attribute__((target("avx2"))) void encode_bgr_avx2(const std::uint8_t* bgr, std::uint8_t* out, std::size_t count)
{
    // Each half takes 8 pixels, 24 bytes, from two 16-byte loads: the first
    // holds pixels 0 to 4 (bytes 0 to 14), the second, 8 bytes on, pixels 5
    // to 7 (its bytes 7 to 15). The last load of 16 pixels ends at their
    // 48th byte: nothing past them is read.
    const __m256i green_red_first = _mm256_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, 13, 14, -1, -1, -1, -1, -1, -1, 1, 2, 4,
                                                     5, 7, 8, 10, 11, 13, 14, -1, -1, -1, -1, -1, -1);
    const __m256i green_red_second = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, 11, 12, 14, 15, -1,
                                                      -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, 11, 12, 14, 15);
    const __m256i blue_first = _mm256_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, -1, -1, -1, -1, -1, -1, 0, -1, 3,
                                                -1, 6, -1, 9, -1, 12, -1, -1, -1, -1, -1, -1, -1);
    const __m256i blue_second = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 7, -1, 10, -1, 13, -1, -1, -1,
                                                 -1, -1, -1, -1, -1, -1, -1, -1, 7, -1, 10, -1, 13, -1);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const std::uint8_t* p = bgr + 3 * i;
        const __m256i first = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(p)), load16(p + 24), 1);
        const __m256i second = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(p + 8)), load16(p + 32), 1);
        const __m256i green_red =
            _mm256_or_si256(_mm256_shuffle_epi8(first, green_red_first), _mm256_shuffle_epi8(second, green_red_second));
        const __m256i blue =
            _mm256_or_si256(_mm256_shuffle_epi8(first, blue_first), _mm256_shuffle_epi8(second, blue_second));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), rgb565_words(green_red, blue));
    }
    encode_loop<3>(bgr + 3 * i, out + 2 * i, count - i);
}

// The AVX2 loop, tallying alpha in the registers the pixels are loaded into
// when `Tally` (three more instructions for 8 pixels).
template <bool Tally>
__attribute__((target("avx2"))) BMP565_ALWAYS_INLINE void bgrx_avx2_loop(const std::uint8_t* bgrx, std::uint8_t* out,
                                                                         std::size_t count, AlphaTally* tally)
{
    // Two 32-byte loads of 8 pixels each: in each half the first load's 4
    // pixels go to words 0 to 3, the second's to words 4 to 7; a last
    // exchange of 8-byte quarters puts the 16 values in order.
    const __m256i green_red_first = _mm256_setr_epi8(1, 2, 5, 6, 9, 10, 13, 14, -1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 5,
                                                     6, 9, 10, 13, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i green_red_second = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 5, 6, 9, 10, 13, 14, -1, -1,
                                                      -1, -1, -1, -1, -1, -1, 1, 2, 5, 6, 9, 10, 13, 14);
    const __m256i blue_first = _mm256_setr_epi8(0, -1, 4, -1, 8, -1, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 4,
                                                -1, 8, -1, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i blue_second = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 4, -1, 8, -1, 12, -1, -1, -1,
                                                 -1, -1, -1, -1, -1, -1, 0, -1, 4, -1, 8, -1, 12, -1);
    const __m256i all_set = _mm256_set1_epi32(0xFF);
    __m256i opaque = _mm256_setzero_si256(), any = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgrx + 4 * i));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgrx + 4 * i + 32));
        if (Tally) {
            // A lane of all ones, -1, for each opaque pixel.
            const __m256i alpha_first = _mm256_srli_epi32(first, 24), alpha_second = _mm256_srli_epi32(second, 24);
            opaque = _mm256_sub_epi32(opaque, _mm256_cmpeq_epi32(alpha_first, all_set));
            opaque = _mm256_sub_epi32(opaque, _mm256_cmpeq_epi32(alpha_second, all_set));
            any = _mm256_or_si256(any, _mm256_or_si256(alpha_first, alpha_second));
        }
        const __m256i green_red =
            _mm256_or_si256(_mm256_shuffle_epi8(first, green_red_first), _mm256_shuffle_epi8(second, green_red_second));
        const __m256i blue =
            _mm256_or_si256(_mm256_shuffle_epi8(first, blue_first), _mm256_shuffle_epi8(second, blue_second));
        const __m256i values = _mm256_permute4x64_epi64(rgb565_words(green_red, blue), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), values);
    }
    encode_loop<4>(bgrx + 4 * i, out + 2 * i, count - i);
    if (Tally) {
        alignas(32) std::uint32_t lanes[8], ors[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), opaque);
        _mm256_store_si256(reinterpret_cast<__m256i*>(ors), any);
        for (int lane = 0; lane < 8; ++lane) {
            tally->opaque += lanes[lane];
            tally->any |= ors[lane];
        }
        tally_loop(bgrx + 4 * i, count - i, *tally);
    }
}

__attribute__((target("avx2"))) void encode_bgrx_avx2(const std::uint8_t* bgrx, std::uint8_t* out, std::size_t count)
{
    bgrx_avx2_loop<false>(bgrx, out, count, nullptr);
}

__attribute__((target("avx2"))) void encode_bgra_avx2(const std::uint8_t* bgra, std::uint8_t* out, std::size_t count,
                                                      AlphaTally& tally)
{
    bgrx_avx2_loop<true>(bgra, out, count, &tally);
}

// 16 pixels turned round by one byte shuffle, two at a time.
__attribute__((target("avx2"))) void swap_rgb565_avx2(const std::uint8_t* stored, std::uint8_t* out, std::size_t count)
{
    const __m256i turn = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6,
                                          9, 8, 11, 10, 13, 12, 15, 14);
    std::size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stored + 2 * x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stored + 2 * x + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x), _mm256_shuffle_epi8(a, turn));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x + 32), _mm256_shuffle_epi8(b, turn));
    }
    swap_rgb565_plain(stored + 2 * x, out + 2 * x, count - x);
}

#ifdef BMP565_X86_64_LOOK_UP
// 64 pixels of three bytes, in three registers, gathered into a register
// each of blue, green and red bytes by two byte permutes and a blend: the
// first over the first two registers, the second over the last two, the
// blend on the pixels whose byte lies in the third. Then three shifts, of
// green both ways and of blue, and a bitwise select for each of the two
// output bytes give them, and interleave_byte_pairs() puts them in order:
// 64 pixels in 23 instructions, where the AVX2 loop takes about 80.
struct BgrGather {
    alignas(64) std::uint8_t first[3][64];
    alignas(64) std::uint8_t second[3][64];
    std::uint64_t past_second[3];  // the pixels whose byte the second permute gives
};

constexpr BgrGather make_bgr_gather()
{
    BgrGather gather{};
    for (int channel = 0; channel < 3; ++channel) {
        for (int pixel = 0; pixel < 64; ++pixel) {
            const int at = 3 * pixel + channel;
            gather.first[channel][pixel] = static_cast<std::uint8_t>(at < 128 ? at : 0);
            gather.second[channel][pixel] = static_cast<std::uint8_t>(at >= 64 ? at - 64 : 0);
            if (at >= 128) gather.past_second[channel] |= std::uint64_t{1} << pixel;
        }
    }
    return gather;
}

constexpr BgrGather kBgrGather = make_bgr_gather();

__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi"))) void encode_bgr_avx512vbmi(const std::uint8_t* bgr,
                                                                                       std::uint8_t* out,
                                                                                       std::size_t count)
{
    __m512i first[3], second[3];
    for (int channel = 0; channel < 3; ++channel) {
        first[channel] = _mm512_load_si512(kBgrGather.first[channel]);
        second[channel] = _mm512_load_si512(kBgrGather.second[channel]);
    }
    const __m512i red_bits = _mm512_set1_epi8(static_cast<char>(0xF8));
    const __m512i green_bits = _mm512_set1_epi8(static_cast<char>(0xE0));
    std::size_t x = 0;
    for (; x + 64 <= count; x += 64) {
        const std::uint8_t* p = bgr + 3 * x;
        const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64), c = _mm512_loadu_si512(p + 128);
        __m512i channels[3];
        for (int channel = 0; channel < 3; ++channel)
            channels[channel] =
                _mm512_mask_blend_epi8(kBgrGather.past_second[channel], _mm512_permutex2var_epi8(a, first[channel], b),
                                       _mm512_permutex2var_epi8(b, second[channel], c));
        const __m512i blue = channels[0], green = channels[1], red = channels[2];
        // Word shifts move bits across the bytes of a word; the select
        // (0xCA: mask ? one : other) keeps only those that stay in a byte.
        // High byte: red's top five bits, green's top three; low byte:
        // green's next three, blue's top five.
        const __m512i high = _mm512_ternarylogic_epi32(red_bits, red, _mm512_srli_epi16(green, 5), 0xCA);
        const __m512i low =
            _mm512_ternarylogic_epi32(green_bits, _mm512_slli_epi16(green, 3), _mm512_srli_epi16(blue, 3), 0xCA);
        __m512i pixels0, pixels32;
        interleave_byte_pairs(high, low, pixels0, pixels32);
        _mm512_storeu_si512(out + 2 * x, pixels0);
        _mm512_storeu_si512(out + 2 * x + 64, pixels32);
    }
    encode_bgr_avx2(bgr + 3 * x, out + 2 * x, count - x);
}

#endif
#endif

}  // namespace

std::vector<PixelEncoder> available_pixel_encoders()
{
    std::vector<PixelEncoder> encoders{{"plain", encode_bgr_plain, encode_bgrx_plain, encode_bgra_plain, look_up_plain,
                                        largest_index_plain, swap_rgb565_plain}};
#ifdef BMP565_X86_ENCODERS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3"))
        encoders.push_back({"ssse3", encode_bgr_ssse3, encode_bgrx_ssse3, encode_bgra_plain, look_up_plain,
                            largest_index_plain, swap_rgb565_plain});
    if (__builtin_cpu_supports("avx2"))
        encoders.push_back({"avx2", encode_bgr_avx2, encode_bgrx_avx2, encode_bgra_avx2, look_up_plain,
                            largest_index_avx2, swap_rgb565_avx2});
#ifdef BMP565_X86_64_LOOK_UP
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        encoders.push_back({"avx512bw", encode_bgr_avx2, encode_bgrx_avx2, encode_bgra_avx2, look_up_avx512,
                            largest_index_avx2, swap_rgb565_avx2});
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        encoders.push_back({"avx512vbmi", encode_bgr_avx512vbmi, encode_bgrx_avx2, encode_bgra_avx2, look_up_avx512vbmi,
                            largest_index_avx2, swap_rgb565_avx2});
#endif
#endif
    return encoders;
}

const PixelEncoder& chosen_pixel_encoder()
{
    static const PixelEncoder best = available_pixel_encoders().back();
    return best;
}

void encode_bgr_pixels(const std::uint8_t* bgr, std::uint8_t* out, std::size_t count)
{
    chosen_pixel_encoder().encode_bgr(bgr, out, count);
}

void look_up_colours(const std::uint16_t* table, const std::uint8_t* indexes, std::uint8_t* out, std::size_t count)
{
    chosen_pixel_encoder().look_up(table, indexes, out, count);
}

std::uint8_t largest_index(const std::uint8_t* indexes, std::size_t count)
{
    return chosen_pixel_encoder().largest_index(indexes, count);
}

}  // namespace bmp565
