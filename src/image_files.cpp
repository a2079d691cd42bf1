#include "image_files.h"

#include <algorithm>

namespace bmp565 {

namespace {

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

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define BMP565_X86_ENCODERS 1
// The three-byte loads vectorise well only with SSSE3's byte shuffles, which
// the x86-64 baseline lacks, and best with AVX2's wider ones: copies of the
// same loop for each, chosen once at run time, encode three to five times
// as fast as the plain one. Same loop, same bytes.
__attribute__((target("ssse3"))) void encode_bgr_ssse3(const std::uint8_t* bgr, std::uint8_t* out, std::size_t count)
{
    encode_loop<3>(bgr, out, count);
}

__attribute__((target("avx2"))) void encode_bgr_avx2(const std::uint8_t* bgr, std::uint8_t* out, std::size_t count)
{
    encode_loop<3>(bgr, out, count);
}

__attribute__((target("ssse3"))) void encode_bgrx_ssse3(const std::uint8_t* bgrx, std::uint8_t* out, std::size_t count)
{
    encode_loop<4>(bgrx, out, count);
}

__attribute__((target("avx2"))) void encode_bgrx_avx2(const std::uint8_t* bgrx, std::uint8_t* out, std::size_t count)
{
    encode_loop<4>(bgrx, out, count);
}
#endif

const PixelEncoder& best_encoder()
{
    static const PixelEncoder best = available_pixel_encoders().back();
    return best;
}

}  // namespace

std::vector<PixelEncoder> available_pixel_encoders()
{
    std::vector<PixelEncoder> encoders{{"plain", encode_bgr_plain, encode_bgrx_plain}};
#ifdef BMP565_X86_ENCODERS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) encoders.push_back({"ssse3", encode_bgr_ssse3, encode_bgrx_ssse3});
    if (__builtin_cpu_supports("avx2")) encoders.push_back({"avx2", encode_bgr_avx2, encode_bgrx_avx2});
#endif
    return encoders;
}

void encode_bgr_pixels(const std::uint8_t* bgr, std::uint8_t* out, std::size_t count)
{
    best_encoder().encode_bgr(bgr, out, count);
}

void encode_bgrx_pixels(const std::uint8_t* bgrx, std::uint8_t* out, std::size_t count)
{
    best_encoder().encode_bgrx(bgrx, out, count);
}

void ImageTableEntry::encode(std::uint8_t out[kEntrySize]) const
{
    put_u16le(out + 0, index);
    put_u16le(out + 2, width);
    put_u16le(out + 4, height);
    put_u32le(out + 6, data_offset);
    std::fill(out + 10, out + kEntrySize, std::uint8_t{0});
}

ImageTableEntry ImageTableEntry::decode(const std::uint8_t in[kEntrySize])
{
    ImageTableEntry entry;
    entry.index = static_cast<std::uint16_t>(get_u16le(in + 0));
    entry.width = static_cast<std::uint16_t>(get_u16le(in + 2));
    entry.height = static_cast<std::uint16_t>(get_u16le(in + 4));
    entry.data_offset = get_u32le(in + 6);
    return entry;
}

bool ImageTableEntry::reserved_bytes_zero(const std::uint8_t in[kEntrySize])
{
    return std::all_of(in + 10, in + kEntrySize, [](std::uint8_t b) { return b == 0; });
}

bool fits_pixel_data(std::uint64_t data_offset, std::uint32_t width, std::uint32_t height)
{
    // Sizes above 65535 never fit an entry; below that the product is far
    // from overflowing 64 bits.
    if (width > 0xFFFF || height > 0xFFFF || data_offset >= kPixelDataLimit) return false;
    return std::uint64_t{kBytesPerPixel} * width * height <= kPixelDataLimit - data_offset;
}

bool PixelDataWriter::same_file_as(const ImageTableWriter& table) const
{
    return file_.same_file_as(table.file_);
}

void ImageTableWriter::append(const ImageTableEntry& entry)
{
    entry.encode(file_.reserve(kEntrySize));
    file_.commit(kEntrySize);
}

}  // namespace bmp565
