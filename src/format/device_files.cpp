/*
 * Packs table entries into 16 bytes and back field by field, so neither struct padding nor host
 * byte order matters, and tests whether a picture's pixels fit the 32-bit offset range.
 */
#include "format/device_files.h"

#include <algorithm>

namespace bmp565 {

void ImageTableEntry::encode(std::uint8_t out[kEntrySize]) const
{
    put_u16le(out + 0, index);
    put_u16le(out + 2, width);
    put_u16le(out + 4, height);
    put_u32le(out + 6, data_offset);
    // Without this, bytes 10 to 15 would keep whatever the caller's buffer held.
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
    // The room left cannot wrap, as the offset is below the limit here. An exact fit passes: with
    // 8 bytes left, 2 x 2 fits and 3 x 2 (12 bytes) does not.
    return std::uint64_t{kBytesPerPixel} * width * height <= kPixelDataLimit - data_offset;
}

}  // namespace bmp565
