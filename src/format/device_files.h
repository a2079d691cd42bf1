// The two device files and the RGB565 encoding: the one definition of both
// formats, shared by the converter, its tests and its tools.
//
// TABLE.BIN: one 16-byte entry per picture, in image index order, nothing
// else (no header, no count, no end mark). Integers little-endian:
//
//   offset  size  field
//        0     2  index        image index; entry k sits at byte 16 * k
//        2     2  width        pixels per row
//        4     2  height       rows
//        6     4  data offset  byte offset of the picture's first pixel in
//                              BMPDATA.BIN
//       10     6  reserved     zero
//
// BMPDATA.BIN: every picture's pixels in image index order, nothing between
// pictures. Within a picture, rows top first, pixels left to right, no fill.
// Each pixel is its RGB565 value, high byte first (big-endian):
//
//   byte 0: r7 r6 r5 r4 r3 g7 g6 g5     byte 1: g4 g3 g2 b7 b6 b5 b4 b3
//
// (the top 5, 6 and 5 bits of red, green and blue; the rest are dropped,
// no rounding). The first entry's data offset is 0, each next one is the
// previous one plus 2 * width * height, so BMPDATA.BIN is as long as the
// sum of 2 * width * height over the entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bmp565 {

constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kBytesPerPixel = 2;
// A 32-bit data offset addresses 4 GiB of pixel data.
constexpr std::uint64_t kPixelDataLimit = std::uint64_t{1} << 32;

inline void put_u16le(std::uint8_t* out, std::uint32_t v)
{
    out[0] = static_cast<std::uint8_t>(v & 0xFF);
    out[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

inline void put_u32le(std::uint8_t* out, std::uint32_t v)
{
    put_u16le(out, v & 0xFFFF);
    put_u16le(out + 2, v >> 16);
}

inline std::uint32_t get_u16le(const std::uint8_t* in)
{
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8;
}

inline std::uint32_t get_u32le(const std::uint8_t* in)
{
    return get_u16le(in) | get_u16le(in + 2) << 16;
}

// The two bytes of a source pixel's RGB565 value, high byte first, from its
// blue, green and red bytes: each component's low bits are dropped.
inline std::uint8_t rgb565_high(std::uint8_t green, std::uint8_t red)
{
    return static_cast<std::uint8_t>((red & 0xF8) | green >> 5);
}

inline std::uint8_t rgb565_low(std::uint8_t blue, std::uint8_t green)
{
    return static_cast<std::uint8_t>((green << 3 & 0xE0) | blue >> 3);
}

// The RGB565 value itself: red in bits 15-11, green 10-5, blue 4-0.
inline std::uint16_t rgb565(std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    return static_cast<std::uint16_t>(rgb565_high(green, red) << 8 | rgb565_low(blue, green));
}

// The 24-bit colour a device shows for an RGB565 value: each component
// widened by repeating its top bits, so that full scale stays full scale
// (1F -> FF) and rgb565() of the result gives the value back.
struct Rgb888 {
    std::uint8_t blue, green, red;
};

inline Rgb888 widen_rgb565(std::uint16_t value)
{
    const unsigned red5 = value >> 11, green6 = (value >> 5) & 0x3F, blue5 = value & 0x1F;
    return {static_cast<std::uint8_t>(blue5 << 3 | blue5 >> 2), static_cast<std::uint8_t>(green6 << 2 | green6 >> 4),
            static_cast<std::uint8_t>(red5 << 3 | red5 >> 2)};
}

struct ImageTableEntry {
    std::uint16_t index = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t data_offset = 0;

    void encode(std::uint8_t out[kEntrySize]) const;
    // The reserved bytes are not looked at; see reserved_bytes_zero().
    static ImageTableEntry decode(const std::uint8_t in[kEntrySize]);
    static bool reserved_bytes_zero(const std::uint8_t in[kEntrySize]);

    // Bytes of pixel data the entry's picture takes.
    std::uint64_t pixel_bytes() const { return std::uint64_t{kBytesPerPixel} * width * height; }

    bool operator==(const ImageTableEntry& o) const
    {
        return index == o.index && width == o.width && height == o.height && data_offset == o.data_offset;
    }
};

// Whether a picture of width x height whose pixels begin at data_offset can
// be described by an entry: its start and end must be addressable with a
// 32-bit data offset.
bool fits_pixel_data(std::uint64_t data_offset, std::uint32_t width, std::uint32_t height);

}  // namespace bmp565
