// Pixels whose alpha says they are not opaque, counted as a picture's rows
// are walked: RGB565 holds no alpha, so the converter tells the user how
// many there are (their colours are converted as stored all the same).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bmp_reader/bitmap_header.h"
#include "format/rgb565_encoders.h"

namespace bmp565 {

class AlphaCount {
public:
    void reset() { *this = AlphaCount{}; }

    // The stored row of `format.width` pixels (16 or 32 bits, alpha where
    // format.alpha_mask says).
    void add_row(const BitmapFormat& format, const std::uint8_t* stored)
    {
        const std::uint32_t width = format.width;
        if (format.alpha_mask == 0xFF000000u && format.bits_per_pixel == 32) {
            // One pass over whole words, in 32-bit lanes the compiler
            // vectorises: a pixel is not opaque when its word is below
            // 0xFF000000 (alpha in the high byte), and the OR of the words'
            // high bytes tells a row of zeros.
            std::uint32_t below = 0, any = 0;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t word = word32(stored + 4 * std::size_t{x});
                below += word < 0xFF000000u;
                any |= word;
            }
            not_opaque_ += below;
            any_set_ |= (any >> 24) != 0;
            return;
        }
        const std::size_t bytes = format.bits_per_pixel / 8;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = stored + bytes * x;
            std::uint32_t word = p[0] | std::uint32_t{p[1]} << 8;
            if (bytes == 4) word |= std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
            const std::uint32_t alpha = word & format.alpha_mask;
            any_set_ |= alpha != 0;
            not_opaque_ += alpha != format.alpha_mask;
        }
    }

    // A row of 32-bit pixels with alpha in the fourth byte, tallied as it
    // was encoded.
    void add_tally(std::uint32_t width, const AlphaTally& tally)
    {
        not_opaque_ += width - tally.opaque;
        any_set_ |= tally.any != 0;
    }

    // Pixels that are not opaque; none in a picture whose alpha is unused.
    std::uint64_t not_opaque(const BitmapFormat& format) const
    {
        return format.alpha_zero_is_unused && !any_set_ ? 0 : not_opaque_;
    }

private:
    // A stored little-endian 32-bit word.
    static std::uint32_t word32(const std::uint8_t* p)
    {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || defined(_WIN32)
        std::uint32_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
#else
        return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
#endif
    }

    std::uint64_t not_opaque_ = 0;
    bool any_set_ = false;
};

}  // namespace bmp565
