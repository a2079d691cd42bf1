/*
 * Turns stored bitmap rows into RGB565 pixels, two bytes each, high byte first. read_palette() has
 * to fill the palette before indexed rows are checked or decoded, and the RowDecoder constructor
 * prepares the bit-field channels once for all rows. decode_rows() then picks one path for the
 * whole call: a row encoder, a palette look-up, or decode_by_pixel(). It does not compare indexes
 * with the palette size; first_index_outside_palette() is the separate check for that.
 */
#include "bmp_reader/row_decoders.h"

#include <algorithm>

#include "format/device_files.h"
#include "format/rgb565_encoders.h"

namespace bmp565 {

namespace {

// Splits a mask into shift, value mask and bit count. Mask 0x07E0 gives shift 5, value mask 0x3F
// and 6 bits, so 64 table entries, one per channel value, already widened and put in place.
Channel make_channel(std::uint32_t mask, std::uint16_t (*place)(std::uint8_t))
{
    Channel c;
    // The shift loop below looks for a set bit and would not end on a zero mask.
    if (mask == 0) return c;  // every value gives 0
    while ((mask >> c.shift & 1) == 0) ++c.shift;
    c.value_mask = mask >> c.shift;
    while (c.bits < 32 && (c.value_mask >> c.bits & 1) != 0) ++c.bits;
    // Wider channels get no table; bit_field_value() widens their values pixel by pixel instead.
    if (c.bits <= 8)
        for (std::uint32_t v = 0; v <= c.value_mask; ++v) c.rgb565[v] = place(widen_channel(v, c.bits));
    return c;
}

// rgb565() takes blue, green, red in that order, so red goes last.
std::uint16_t place_red(std::uint8_t v)
{
    return rgb565(0, 0, v);
}
std::uint16_t place_green(std::uint8_t v)
{
    return rgb565(0, v, 0);
}
std::uint16_t place_blue(std::uint8_t v)
{
    return rgb565(v, 0, 0);
}

// Writing byte by byte keeps the output order the same on any processor.
inline void put_value(std::uint8_t* out, std::uint16_t value)
{
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

// Entries start with blue, green, red; entry_size is the step between them, so further bytes are
// skipped. Entries past the palette's size become 0.
void read_palette(const std::uint8_t* entries, std::uint32_t count, std::uint32_t entry_size, Palette& palette)
{
    palette.size = count < kMaxPaletteSize ? count : kMaxPaletteSize;
    for (std::uint32_t i = 0; i < kMaxPaletteSize; ++i) palette.colours[i] = 0;
    for (std::uint32_t i = 0; i < palette.size; ++i) {
        const std::uint8_t* e = entries + std::size_t{i} * entry_size;
        palette.colours[i] = rgb565(e[0], e[1], e[2]);
    }
    // Holds the two output bytes as they lie in memory, so a look-up can copy an entry without
    // swapping.
    for (std::uint32_t i = 0; i < kMaxPaletteSize; ++i) {
        std::uint8_t bytes[2];
        put_value(bytes, palette.colours[i]);
        std::memcpy(&palette.output_order[i], bytes, 2);
    }
}

std::uint8_t widen_channel(std::uint32_t value, unsigned bits)
{
    // With no bits, top would be 0 and the division below would divide by zero.
    if (bits == 0) return 0;
    // For example, 16 in 5 bits: top is 31, and (8160 + 31) / 62 gives 132.
    const std::uint64_t top = (std::uint64_t{1} << bits) - 1;
    // Nearest of value * 255 / top; top is odd, so there is never a tie.
    return static_cast<std::uint8_t>((std::uint64_t{value} * 255 * 2 + top) / (2 * top));
}

RowDecoder::RowDecoder(const BitmapFormat& format, const Palette& palette) : format_(format), palette_(palette)
{
    if (format.coding != PixelCoding::bit_fields) return;
    red_ = make_channel(format.red_mask, place_red);
    green_ = make_channel(format.green_mask, place_green);
    blue_ = make_channel(format.blue_mask, place_blue);
    // One channel without a table sends all three down the slower path.
    small_channels_ = red_.bits <= 8 && green_.bits <= 8 && blue_.bits <= 8;
}

std::uint16_t RowDecoder::bit_field_value(std::uint32_t word) const
{
    const std::uint32_t r = word >> red_.shift & red_.value_mask;
    const std::uint32_t g = word >> green_.shift & green_.value_mask;
    const std::uint32_t b = word >> blue_.shift & blue_.value_mask;
    // The three table values occupy separate bits, so OR joins them.
    if (small_channels_) return static_cast<std::uint16_t>(red_.rgb565[r] | green_.rgb565[g] | blue_.rgb565[b]);
    return rgb565(widen_channel(b, blue_.bits), widen_channel(g, green_.bits), widen_channel(r, red_.bits));
}

std::uint32_t RowDecoder::index_at(const std::uint8_t* stored, std::uint32_t x) const
{
    const std::uint32_t bits = format_.bits_per_pixel;
    // The leftmost pixel is in a byte's high bits. With 4 bits, x = 3 starts at bit 12: byte 1,
    // shift 0, the low nibble.
    const std::uint32_t bit = x * bits;
    return stored[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
}

// Returns the position of the first bad pixel, or the width when there is none.
std::uint32_t RowDecoder::first_index_outside_palette(const std::uint8_t* stored) const
{
    const std::uint32_t width = format_.width;
    const std::uint32_t bits = format_.bits_per_pixel;
    if (format_.coding != PixelCoding::indexed || palette_.size >= 1u << bits) return width;
    // Rows are nearly always clean: the row's largest index, found without
    // a branch per pixel (the loops run on vectors), tells at once; only a
    // bad row is searched pixel by pixel.
    const std::uint32_t whole = width * bits / 8;  // bytes all of whose pixels are in the row
    unsigned largest = 0;
    if (bits == 8) {
        std::uint8_t top = 0;
        for (std::uint32_t i = 0; i < whole; ++i) top = std::max(top, stored[i]);
        largest = top;
    } else {
        const unsigned mask = (1u << bits) - 1;
        std::uint8_t top = 0;
        for (std::uint32_t i = 0; i < whole; ++i)
            for (unsigned shift = 0; shift < 8; shift += bits)
                top = std::max(top, static_cast<std::uint8_t>(stored[i] >> shift & mask));
        largest = top;
        // Pixels in a last, partly used byte are read singly, so that padding bits are not taken
        // for indexes. With 1 bit and width 10, these are pixels 8 and 9.
        for (std::uint32_t x = whole * 8 / bits; x < width; ++x) largest = std::max(largest, index_at(stored, x));
    }
    if (largest < palette_.size) return width;
    for (std::uint32_t x = 0; x < width; ++x)
        if (index_at(stored, x) >= palette_.size) return x;
    return width;
}

// The steps are signed, so rows can be walked backwards in memory, as a bottom-up picture needs.
void RowDecoder::decode_rows(const std::uint8_t* stored, std::ptrdiff_t stored_step, std::uint8_t* out,
                             std::ptrdiff_t out_step, std::uint32_t rows) const
{
    const std::size_t width = format_.width;
    const PixelEncoder& encoder = chosen_pixel_encoder();
    void (*encode)(const std::uint8_t*, std::uint8_t*, std::size_t) = nullptr;
    if (format_.coding == PixelCoding::bgr24) encode = encoder.encode_bgr;
    if (format_.coding == PixelCoding::bgrx32) encode = encoder.encode_bgrx;
    // Exactly the device's value, stored low byte first.
    if (format_.coding == PixelCoding::rgb565) encode = encoder.swap_rgb565;
    // Narrower 8-bit rows go through put_colours() in decode_by_pixel().
    const bool look_up =
        format_.coding == PixelCoding::indexed && format_.bits_per_pixel == 8 && width >= Palette::kLookUpFrom;
    for (std::uint32_t k = 0; k < rows; ++k, stored += stored_step, out += out_step) {
        if (encode != nullptr)
            encode(stored, out, width);
        else if (look_up)
            encoder.look_up(palette_.output_order, stored, out, width);
        else
            decode_by_pixel(stored, out);
    }
}

void RowDecoder::decode_by_pixel(const std::uint8_t* stored, std::uint8_t* out) const
{
    const std::size_t width = format_.width;
    if (format_.coding == PixelCoding::bit_fields && format_.bits_per_pixel == 16) {
        for (std::size_t x = 0; x < width; ++x) put_value(out + 2 * x, bit_field_value(get_u16le(stored + 2 * x)));
    } else if (format_.coding == PixelCoding::bit_fields) {
        for (std::size_t x = 0; x < width; ++x) put_value(out + 2 * x, bit_field_value(get_u32le(stored + 4 * x)));
    } else if (format_.coding == PixelCoding::indexed && format_.bits_per_pixel == 8) {
        palette_.put_colours(out, stored, width);
    } else if (format_.coding == PixelCoding::indexed) {
        for (std::uint32_t x = 0; x < width; ++x)
            put_value(out + 2 * std::size_t{x}, palette_.colours[index_at(stored, x)]);
    }
    // RLE rows are painted by the RLE reader itself.
}

}  // namespace bmp565
