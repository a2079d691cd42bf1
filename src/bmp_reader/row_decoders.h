// Stored pixels of every kind into RGB565 values, high byte first: the
// palette as a table of ready values, bit-field channels widened to 8 bits,
// and one loop per pixel coding.
//
// Colour rules: a channel of n bits with value v becomes the 8-bit value
// v * 255 / (2^n - 1), rounded to the nearest (with an odd divisor there
// are no ties; a zero mask gives 0), which keeps 5- and 6-bit channels
// exact. The 8-bit colour then goes through the RGB565 encoding of
// format/device_files.h. Alpha and unused bits are never looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bmp_reader/bitmap_header.h"
#include "format/rgb565_encoders.h"

namespace bmp565 {

constexpr std::uint32_t kMaxPaletteSize = 256;

// A picture's palette, each colour already in RGB565.
struct Palette {
    std::uint32_t size = 0;
    std::uint16_t colours[kMaxPaletteSize] = {};
    // The same values with their two bytes in output order in memory, so
    // that a pixel is one load and one store: put_colour().
    std::uint16_t output_order[kMaxPaletteSize] = {};

    // The shortest run given to the look-up's loop, not looked up here.
    static constexpr std::size_t kLookUpFrom = 32;

    void put_colour(std::uint8_t* out, std::uint32_t index) const { std::memcpy(out, &output_order[index], 2); }
    // The colours of `count` 8-bit indexes: a run as short as an RLE
    // literal here, four pixels to a store; a longer one through the
    // fastest copy of the look-up (format/rgb565_encoders.h).
    void put_colours(std::uint8_t* out, const std::uint8_t* indexes, std::size_t count) const
    {
        if (count >= kLookUpFrom) return look_up_colours(output_order, indexes, out, count);
        std::size_t x = 0;
        for (; x + 4 <= count; x += 4) {
            const std::uint16_t four[4] = {output_order[indexes[x]], output_order[indexes[x + 1]],
                                           output_order[indexes[x + 2]], output_order[indexes[x + 3]]};
            std::memcpy(out + 2 * x, four, sizeof four);
        }
        for (; x < count; ++x) put_colour(out + 2 * x, indexes[x]);
    }
};

// Reads `count` entries of `entry_size` bytes each (blue, green, red, and a
// fourth, unused byte when entry_size is 4).
void read_palette(const std::uint8_t* entries, std::uint32_t count, std::uint32_t entry_size, Palette& palette);

// The 8-bit value of an n-bit channel value (n from 0 to 32).
std::uint8_t widen_channel(std::uint32_t value, unsigned bits);

// One bit-field channel: its position in the pixel word, its width, and
// for widths up to 8 bits the RGB565 bits of each of its values.
struct Channel {
    unsigned shift = 0;
    unsigned bits = 0;
    std::uint32_t value_mask = 0;  // mask >> shift
    std::uint16_t rgb565[256] = {};
};

// Decodes uncompressed rows (and RLE rows' palette) of one picture.
class RowDecoder {
public:
    RowDecoder(const BitmapFormat& format, const Palette& palette);

    // The RGB565 values of `rows` stored rows of width pixels, 2 * width
    // bytes each: the first stored at `stored` and going to `out`, each
    // next one `stored_step` bytes on in the file and `out_step` in the
    // output (either may be negative). The coding is looked at, and the
    // encoding loop chosen, once for them all.
    void decode_rows(const std::uint8_t* stored, std::ptrdiff_t stored_step, std::uint8_t* out, std::ptrdiff_t out_step,
                     std::uint32_t rows) const;

    // Where the first pixel of the stored row whose index is outside the
    // palette is, or width when there is none (or the coding has no palette).
    std::uint32_t first_index_outside_palette(const std::uint8_t* stored) const;
    // The palette index of pixel x of a stored row of an indexed picture.
    std::uint32_t index_at(const std::uint8_t* stored, std::uint32_t x) const;

private:
    std::uint16_t bit_field_value(std::uint32_t word) const;
    // One row of a coding no encoding loop takes whole: bit fields,
    // palettes of fewer than 8 bits, 8-bit rows shorter than the look-up's.
    void decode_by_pixel(const std::uint8_t* stored, std::uint8_t* out) const;

    const BitmapFormat& format_;
    const Palette& palette_;
    Channel red_, green_, blue_;
    bool small_channels_ = true;  // every channel 8 bits or fewer: tables
};

}  // namespace bmp565
