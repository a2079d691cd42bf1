// The headers of a BMP file, every kind a picture tool writes, read into one
// description of where the pixels are and how they are stored.
//
// File header, 14 bytes, integers little-endian:
//
//   offset  size  field
//        0     2  signature            "BM"
//        2     4  file size            unused: writers disagree on it
//        6     4  reserved             unused
//       10     4  pixel array start    at or after the headers, masks and palette
//
// The information header follows at byte 14; its first 4 bytes give its size,
// which tells its kind. OS/2 1.x is 12 bytes, OS/2 2.x 16 or 64; Windows is
// 40, 52, 56, 108 or 124. No other size is read:
//
//   OS/2 1.x (12)            Windows (40 and up), OS/2 2.x (16, 64)
//   18  2  width, unsigned   18  4  width, signed: 0 to 65535
//   20  2  height, unsigned  22  4  height, signed: |height| 0 to 65535,
//   22  2  planes: 1                negative means rows stored top-down
//   24  2  bits per pixel    26  2  planes: 1
//                            28  2  bits per pixel
//                            30  4  compression (not in the 16-byte header)
//                            46  4  colours used (not in the 16-byte header)
//                            54 12  red, green, blue masks (52 bytes and up)
//                            66  4  alpha mask (56 bytes and up): unused
//
// With a 40-byte header, bit-field masks (3 of them for compression 3, 4 for
// 6) follow the header. The palette, for 1 to 8 bits per pixel, comes next:
// 3-byte entries (blue, green, red) after a 12-byte header, 4-byte ones
// (blue, green, red, unused) otherwise; "colours used" entries, or 2^bits
// when that field is 0 or absent, and never more than 2^bits.
//
// Pixel array: stored rows of ((width * bits + 31) div 32) * 4 bytes, bottom
// picture row first unless the height is negative, or an RLE8 / RLE4 code
// stream running from the pixel array start to the end of the file.
//
// What the pixels need is checked here: masks, palette and (uncompressed)
// pixel rows all inside the file, so no header can make a decoder read
// outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bmp565 {

enum class BitmapError {
    none,
    missing,      // no such file: the end of the numbered series
    cannot_open,  // exists but cannot be opened for reading
    cannot_read,  // a read failed, or the file shrank or changed while it was read
    // Damaged: what the file says is impossible or contradicts itself.
    too_short,     // shorter than the headers it needs
    not_bmp,       // no "BM" signature
    other_format,  // the signature of another picture format (PNG, JPEG, ...)
    bad_header_size,
    bad_planes,
    bad_width,
    bad_height,
    bad_compression,  // RLE or bit fields on a depth they cannot have
    bad_masks,
    rle_top_down,
    pixels_inside_headers,
    palette_outside,
    pixels_cut_short,
    index_outside_palette,
    rle_cut_short,
    // Not supported: a valid BMP this reader does not decode.
    unsupported_depth,
    unsupported_compression,
};

struct BitmapStatus {
    BitmapError error = BitmapError::none;
    // What is wrong, in plain words, without the file's name.
    std::string message;

    bool ok() const { return error == BitmapError::none; }
};

// How the stored pixels become colours. Variants are folded together as soon
// as the header is read: 16 bits without masks are the 5-5-5 bit fields,
// alpha bit fields are bit fields, and the masks of plain 5-6-5 and 8-8-8
// pixels get loops of their own.
enum class PixelCoding {
    indexed,     // 1, 2, 4 or 8 bits: palette indexes, leftmost pixel in the high bits
    rle8,        // run-length coded 8-bit indexes
    rle4,        // run-length coded 4-bit indexes
    bgr24,       // blue, green, red bytes
    bgrx32,      // blue, green, red, one unused byte
    rgb565,      // 16-bit little-endian words, red 15-11, green 10-5, blue 4-0
    bit_fields,  // 16- or 32-bit little-endian words, channels where the masks say
};

struct BitmapFormat {
    std::uint32_t info_size = 0;  // the header's kind
    std::uint32_t width = 0;
    std::uint32_t height = 0;  // magnitude of the stored height
    bool top_down = false;
    std::uint32_t bits_per_pixel = 0;
    PixelCoding coding = PixelCoding::bgr24;
    std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;  // bit_fields
    // Where a pixel's alpha is (16 and 32 bits), never used for its colour:
    // 0 when it has none. In 32-bit pixels without masks the fourth byte is
    // alpha or unused; one whose every fourth byte is 0 is taken as unused.
    std::uint32_t alpha_mask = 0;
    bool alpha_zero_is_unused = false;
    std::uint64_t palette_offset = 0;
    std::uint32_t palette_entry_size = 0;
    std::uint32_t palette_size = 0;  // entries; 0 for 16, 24 and 32 bits
    std::uint64_t pixel_offset = 0;
    std::uint64_t row_stride = 0;  // uncompressed rows
};

// The status of a read that failed: `error` is its errno value, or 0 when
// the file has shrunk since it was opened.
BitmapStatus read_failure(int error);

// Bytes of the file a header needs at most: the file header, the largest
// known information header, and masks. parse_bitmap_header is handed this
// many, or the whole file if it is shorter.
constexpr std::size_t kBitmapHeaderBytes = 14 + 124 + 16;

// Bytes a stored row of `width` pixels of `bits` each takes, padded to a
// multiple of 4.
inline std::uint64_t row_stride(std::uint32_t width, std::uint32_t bits)
{
    return (std::uint64_t{width} * bits + 31) / 32 * 4;
}

// Checks the headers, given the first `available` bytes of a file of
// `file_size` bytes (available = min(file_size, kBitmapHeaderBytes)), and
// fills `format` when the picture can be read. The palette's entries and
// the pixels themselves are not looked at.
BitmapStatus parse_bitmap_header(const std::uint8_t* bytes, std::size_t available, std::uint64_t file_size,
                                 BitmapFormat& format);

}  // namespace bmp565
