/*
 * Turns the leading bytes of a BMP file into one BitmapFormat, or into a BitmapStatus that says in
 * words why the picture is refused. Control runs straight down parse_bitmap_header: signature,
 * header size, fields, then the ranges of masks, palette and pixels, and the first check that
 * fails ends it. The order matters, because later steps shift by, multiply and read at values that
 * earlier ones have bounded. The helpers above it keep no state, and the result is built in a
 * local copy that reaches the caller on success alone. Nothing here reads the file: the caller
 * supplies the bytes and the file's size.
 */
#include "bmp_reader/bitmap_header.h"

#include <cstdio>
#include <cstring>

#include "format/device_files.h"

namespace bmp565 {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;      // OS/2 1.x
constexpr std::uint32_t kOs2ShortHeaderSize = 16;  // OS/2 2.x, fields up to bits per pixel
constexpr std::uint32_t kOs2HeaderSize = 64;       // OS/2 2.x, laid out like Windows for its first 40 bytes
constexpr std::uint32_t kWindowsHeaderSize = 40;
constexpr std::uint32_t kHeaderWithMasksSize = 52;  // holds the red, green and blue masks itself
// Bounds width and height alike, so that the row and pixel array sums further down fit in 64 bits.
// It is also the largest value the 16-bit fields of a 12-byte header can hold.
constexpr std::int64_t kMaxDimension = 65535;

// Compression methods of the Windows headers.
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionRle8 = 1;
constexpr std::uint32_t kCompressionRle4 = 2;
constexpr std::uint32_t kCompressionBitFields = 3;
constexpr std::uint32_t kCompressionJpeg = 4;
constexpr std::uint32_t kCompressionPng = 5;
constexpr std::uint32_t kCompressionAlphaBitFields = 6;
// The same numbers mean other methods in an OS/2 2.x header.
constexpr std::uint32_t kOs2CompressionHuffman = 3;
constexpr std::uint32_t kOs2CompressionRle24 = 4;

// Avoids casting a value above 0x7FFFFFFF to a signed type, whose result older C++ standards leave
// to the implementation. 0xFFFFFFFE has the complement 1, giving -1 - 1 = -2; 0x80000000 gives
// -2147483647 - 1, the lowest value, with no step overflowing.
std::int32_t get_i32le(const std::uint8_t* in)
{
    const std::uint32_t u = get_u32le(in);
    return u <= 0x7FFFFFFF ? static_cast<std::int32_t>(u) : -static_cast<std::int32_t>(~u) - 1;
}

BitmapStatus refuse(BitmapError error, std::string message)
{
    return {error, std::move(message)};
}

std::string hex(std::uint32_t value)
{
    // The text takes 11 bytes: "0x", eight digits and the terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

bool is_os2_2x(std::uint32_t info_size)
{
    return info_size == kOs2ShortHeaderSize || info_size == kOs2HeaderSize;
}

// The sizes picture tools write. Any other size is refused: a header whose
// size no writer gives cannot be told to be a Windows, an OS/2 2.x or a
// damaged one, and where its masks are depends on which it is.
bool known_header_size(std::uint32_t info_size)
{
    switch (info_size) {
        case kCoreHeaderSize:
        case kOs2ShortHeaderSize:
        case kWindowsHeaderSize:
        case kHeaderWithMasksSize:
        case 56:  // with the alpha mask
        case kOs2HeaderSize:
        case 108:  // Windows 95: colour space
        case 124:  // Windows 98: colour profile
            return true;
        default:
            return false;
    }
}

// Bytes of the information header that are read (the rest, colour spaces
// and profiles included, is skipped).
std::uint32_t header_bytes_read(std::uint32_t info_size)
{
    // What follows byte 40 of this header is not laid out like the Windows one, so it must not be
    // taken for masks.
    if (info_size == kOs2HeaderSize) return kWindowsHeaderSize;
    // 108 and 124 give 56, which ends just after the alpha mask; 12, 16, 40 and 52 are read whole.
    return info_size < 56 ? info_size : 56;
}

bool valid_depth(std::uint32_t bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Relies on valid_depth() having passed: it looks at the upper limit alone, so 0 or 3 would count
// as palette depths too.
bool uses_palette(std::uint32_t bits)
{
    return bits <= 8;
}

// A mask is zero or one run of set bits.
bool is_one_run(std::uint32_t mask)
{
    // Without this return the loop below would never end, as a zero mask has no set bit to shift
    // down to.
    if (mask == 0) return true;
    while ((mask & 1) == 0) mask >>= 1;
    // With the run shifted down to bit 0, adding 1 carries through all of it. 0x07E0 becomes 0x3F,
    // and 0x3F & 0x40 is 0; 0x05 is two runs, and 5 & 6 leaves 4. For 0xFFFFFFFF the sum wraps to
    // 0, which correctly passes.
    return (mask & (mask + 1)) == 0;
}

// Expects a depth of 16 or 32, which check_compression() has ensured for bit fields. A zero mask
// passes all three tests, so a picture may lack a channel.
BitmapStatus check_masks(const BitmapFormat& f)
{
    const std::uint32_t masks[] = {f.red_mask, f.green_mask, f.blue_mask};
    const char* const names[] = {"red", "green", "blue"};
    // Computed in 64 bits because shifting a 32-bit 1 by 32 is undefined. 16 bits give 0xFFFF, 32
    // give 0xFFFFFFFF, which no 32-bit mask can exceed.
    const std::uint64_t pixel_bits = (std::uint64_t{1} << f.bits_per_pixel) - 1;
    for (int i = 0; i < 3; ++i) {
        if (masks[i] > pixel_bits)
            return refuse(BitmapError::bad_masks, std::string(names[i]) + " mask " + hex(masks[i]) +
                                                      " has bits beyond the " + std::to_string(f.bits_per_pixel) +
                                                      " of a pixel");
        if (!is_one_run(masks[i]))
            return refuse(BitmapError::bad_masks,
                          std::string(names[i]) + " mask " + hex(masks[i]) + " is not one run of set bits");
    }
    // Visits each pair once: red with green, red with blue, green with blue.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if ((masks[i] & masks[j]) != 0)
                return refuse(BitmapError::bad_masks, std::string(names[i]) + " mask " + hex(masks[i]) + " and " +
                                                          names[j] + " mask " + hex(masks[j]) + " overlap");
    return {};
}

// The coding of uncompressed and bit-field pixels, with the masks that give
// a loop of its own folded into it.
PixelCoding direct_coding(const BitmapFormat& f)
{
    // Decided by depth alone: 24-bit pixels come here with their masks still 0.
    if (f.bits_per_pixel == 24) return PixelCoding::bgr24;
    if (f.bits_per_pixel == 16 && f.red_mask == 0xF800 && f.green_mask == 0x07E0 && f.blue_mask == 0x001F)
        return PixelCoding::rgb565;
    if (f.bits_per_pixel == 32 && f.red_mask == 0xFF0000 && f.green_mask == 0xFF00 && f.blue_mask == 0xFF)
        return PixelCoding::bgrx32;
    // The default 5-5-5 masks end up here, as do 32-bit masks in any order other than the one
    // above.
    return PixelCoding::bit_fields;
}

BitmapStatus check_compression(std::uint32_t info_size, std::uint32_t compression, std::uint32_t bits)
{
    const std::string method = " (method " + std::to_string(compression) + ")";
    // Must come before the switch, where 3 and 4 would be read as bit fields and JPEG. It refuses
    // every method but 0 for these headers, 1 and 2 included, so no OS/2 2.x picture gets as far
    // as the RLE or mask steps.
    if (is_os2_2x(info_size) && compression != kCompressionNone) {
        if (compression == kOs2CompressionHuffman)
            return refuse(BitmapError::unsupported_compression,
                          "compressed with OS/2 Huffman 1D" + method + ", which is not supported");
        if (compression == kOs2CompressionRle24)
            return refuse(BitmapError::unsupported_compression,
                          "compressed with OS/2 RLE24" + method + ", which is not supported");
        return refuse(BitmapError::unsupported_compression,
                      "compressed" + method + " in an OS/2 2.x header, which is not supported");
    }
    switch (compression) {
        case kCompressionNone:
            return {};
        case kCompressionRle8:
            if (bits != 8)
                return refuse(BitmapError::bad_compression,
                              "RLE8 compression" + method + " with " + std::to_string(bits) + " bits per pixel, not 8");
            return {};
        case kCompressionRle4:
            if (bits != 4)
                return refuse(BitmapError::bad_compression,
                              "RLE4 compression" + method + " with " + std::to_string(bits) + " bits per pixel, not 4");
            return {};
        // Both methods are held to the same depths; they differ later, in how many masks follow a
        // 40-byte header.
        case kCompressionBitFields:
        case kCompressionAlphaBitFields:
            if (bits != 16 && bits != 32)
                return refuse(BitmapError::bad_compression, "bit fields" + method + " with " + std::to_string(bits) +
                                                                " bits per pixel, not 16 or 32");
            return {};
        case kCompressionJpeg:
            return refuse(BitmapError::unsupported_compression,
                          "holds a JPEG picture" + method + ", which is not supported");
        case kCompressionPng:
            return refuse(BitmapError::unsupported_compression,
                          "holds a PNG picture" + method + ", which is not supported");
        default:
            return refuse(BitmapError::unsupported_compression,
                          "compression method " + std::to_string(compression) + " is not supported");
    }
}

std::string too_short(std::uint64_t needed, std::uint64_t present)
{
    return "file is too short for a BMP header: " + std::to_string(needed) + " bytes needed, " +
           std::to_string(present) + " present";
}

// The picture format whose signature a file starts with, among those a
// file named .bmp most often turns out to be (a picture saved with the
// wrong extension, or renamed); nullptr for none of them.
const char* other_format(const std::uint8_t* h, std::size_t available)
{
    // The length is tested first, so memcmp stays within the bytes available. Sizes are passed by
    // hand because the TIFF signatures contain a zero byte, where strlen would stop.
    const auto starts = [&](const char* signature, std::size_t size, std::size_t at = 0) {
        return available >= at + size && std::memcmp(h + at, signature, size) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8)) return "PNG";
    if (starts("\xff\xd8\xff", 3)) return "JPEG";
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return "GIF";
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return "TIFF";
    // RIFF is a container for other kinds of data too, so the name at byte 8 has to match as well;
    // that takes 12 bytes.
    if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return "WebP";
    if (starts("qoif", 4)) return "QOI";
    return nullptr;
}

}  // namespace

// InputFile leaves its error at 0 when the file ends before the bytes asked for, which is the
// second message here.
BitmapStatus read_failure(int error)
{
    if (error != 0) return refuse(BitmapError::cannot_read, std::string("read failed: ") + std::strerror(error));
    return refuse(BitmapError::cannot_read, "file was cut short while it was read");
}

BitmapStatus parse_bitmap_header(const std::uint8_t* h, std::size_t available, std::uint64_t file_size,
                                 BitmapFormat& format)
{
    // Comes before the length test so that even a file of a few bytes is named for what it is, not
    // called too short.
    if (const char* other = other_format(h, available))
        return refuse(BitmapError::other_format,
                      std::string("a ") + other + " picture, not a BMP file (its signature is " + other + "'s)");
    // Until the header's size is known, the common 40-byte one is assumed.
    if (available < kFileHeaderSize + 4) return refuse(BitmapError::too_short, too_short(54, file_size));
    if (h[0] != 'B' || h[1] != 'M') return refuse(BitmapError::not_bmp, "not a BMP file (no \"BM\" signature)");
    const std::uint32_t pixel_offset = get_u32le(h + 10);
    const std::uint32_t info_size = get_u32le(h + 14);
    if (!known_header_size(info_size))
        return refuse(BitmapError::bad_header_size,
                      "information header is " + std::to_string(info_size) +
                          " bytes, not one of the known sizes (12, 16, 40, 52, 56, 64, 108, 124)");
    // 26 bytes for a 12-byte header, 54 for 40 or 64, and 70 for 56, 108 or 124. The field reads
    // below depend on this test; masks that follow a 40-byte header are not covered by it.
    const std::uint32_t needed = kFileHeaderSize + header_bytes_read(info_size);
    if (available < needed) return refuse(BitmapError::too_short, too_short(needed, file_size));

    // Filled in instead of the caller's format, which therefore stays as it was whenever a check
    // refuses the file.
    BitmapFormat f;
    f.info_size = info_size;
    std::int64_t width = 0, height = 0;
    std::uint32_t planes = 0, compression = kCompressionNone, colours_used = 0;
    // These dimensions are unsigned 16-bit numbers, so such a picture is never top-down and cannot
    // fail the range checks.
    if (info_size == kCoreHeaderSize) {
        width = get_u16le(h + 18);
        height = get_u16le(h + 20);
        planes = get_u16le(h + 22);
        f.bits_per_pixel = get_u16le(h + 24);
    } else {
        width = get_i32le(h + 18);
        height = get_i32le(h + 22);
        planes = get_u16le(h + 26);
        f.bits_per_pixel = get_u16le(h + 28);
        // A 16-byte header ends at byte 30, exactly where compression would start. Both fields
        // then keep their initial 0: no compression, and a full palette.
        if (info_size > kOs2ShortHeaderSize) {
            compression = get_u32le(h + 30);
            // 34 image size, 38 and 42 resolution: unused
            colours_used = get_u32le(h + 46);
            // 50 important colours: unused
        }
    }

    if (planes != 1) return refuse(BitmapError::bad_planes, "planes is " + std::to_string(planes) + ", must be 1");
    // Has to pass before the depth is used as a shift count for the palette and mask limits.
    if (!valid_depth(f.bits_per_pixel))
        return refuse(BitmapError::unsupported_depth, std::to_string(f.bits_per_pixel) +
                                                          " bits per pixel, which is not supported (1, 2, 4, 8, "
                                                          "16, 24 and 32 are)");
    if (BitmapStatus status = check_compression(info_size, compression, f.bits_per_pixel); !status.ok()) return status;
    if (width < 0 || width > kMaxDimension)
        return refuse(BitmapError::bad_width, "width " + std::to_string(width) + " is outside 0 to 65535");
    // Negated in 64 bits, since -2147483648 has no positive counterpart in 32. Zero is accepted
    // for either dimension.
    const std::int64_t height_magnitude = height < 0 ? -height : height;
    if (height_magnitude > kMaxDimension)
        return refuse(BitmapError::bad_height, "height " + std::to_string(height) + " is outside -65535 to 65535");
    f.width = static_cast<std::uint32_t>(width);
    f.height = static_cast<std::uint32_t>(height_magnitude);
    f.top_down = height < 0;

    const bool rle = compression == kCompressionRle8 || compression == kCompressionRle4;
    if (rle && f.top_down)
        return refuse(BitmapError::rle_top_down,
                      "RLE-compressed with a negative height: RLE rows cannot be stored top-down");

    // Masks of bit fields: after a 40-byte header, inside the larger ones.
    const bool bit_fields = compression == kCompressionBitFields || compression == kCompressionAlphaBitFields;
    const bool masks_inside = info_size >= kHeaderWithMasksSize;
    const std::uint32_t mask_count = compression == kCompressionAlphaBitFields ? 4 : 3;
    std::uint64_t headers_end = std::uint64_t{kFileHeaderSize} + info_size;
    // Taken before headers_end grows by the masks on the next line. Bit fields without masks
    // inside occur with a 40-byte header alone, so the masks start at byte 54 in both cases.
    const std::uint64_t masks_at = masks_inside ? kFileHeaderSize + kWindowsHeaderSize : headers_end;
    // A 40-byte header then ends at 54 + 12 = 66 with three masks, or at 54 + 16 = 70 with four.
    if (bit_fields && !masks_inside) headers_end += 4 * mask_count;
    if (pixel_offset < headers_end)
        return refuse(BitmapError::pixels_inside_headers, "pixel data starts at byte " + std::to_string(pixel_offset) +
                                                              ", inside the headers, which end at byte " +
                                                              std::to_string(headers_end));

    if (uses_palette(f.bits_per_pixel)) {
        const std::uint32_t most = std::uint32_t{1} << f.bits_per_pixel;
        // At 8 bits, a count of 0 or 300 gives 256 entries and a count of 16 gives 16. With fewer
        // than the maximum, a pixel can still hold an index past the palette; that is not checked
        // here.
        f.palette_size = colours_used == 0 || colours_used > most ? most : colours_used;
        f.palette_entry_size = info_size == kCoreHeaderSize ? 3 : 4;
        f.palette_offset = headers_end;
        // For example, 256 entries of 4 bytes after a 40-byte header end at 54 + 1024 = 1078.
        // Ending exactly where the pixels start is allowed; a gap between them is too.
        const std::uint64_t palette_end = f.palette_offset + std::uint64_t{f.palette_size} * f.palette_entry_size;
        const auto palette = [&] {
            return "palette of " + std::to_string(f.palette_size) + " colours ends at byte " +
                   std::to_string(palette_end) + ", ";
        };
        if (palette_end > file_size)
            return refuse(BitmapError::palette_outside,
                          palette() + "past the end of the file (" + std::to_string(file_size) + " bytes)");
        if (palette_end > pixel_offset)
            return refuse(BitmapError::palette_outside,
                          palette() + "past the start of the pixel data at byte " + std::to_string(pixel_offset));
    }

    f.pixel_offset = pixel_offset;
    // RLE rows have no fixed length, so row_stride stays 0 and the file size can bound only the
    // start of the codes.
    if (rle) {
        f.coding = compression == kCompressionRle8 ? PixelCoding::rle8 : PixelCoding::rle4;
        // The codes run to the end of the file; their checks are the RLE reader's.
        if (f.pixel_offset > file_size)
            return refuse(BitmapError::pixels_cut_short, "pixel data starts at byte " + std::to_string(pixel_offset) +
                                                             ", past the end of the file (" +
                                                             std::to_string(file_size) + " bytes)");
    } else {
        // Five pixels of 24 bits are 120 bits, so (120 + 31) / 32 * 4 = 16 bytes, one of them
        // padding. A width of 0 gives a stride of 0.
        f.row_stride = row_stride(f.width, f.bits_per_pixel);
        // At most 2^32 + 65535 * 262140: no overflow in 64 bits.
        const std::uint64_t end = f.pixel_offset + f.height * f.row_stride;
        if (end > file_size)
            return refuse(BitmapError::pixels_cut_short, "pixel data is cut short: " + std::to_string(end) +
                                                             " bytes needed, " + std::to_string(file_size) +
                                                             " present");
    }

    // Everything before the pixel array is now known to be inside the file,
    // so are masks that follow the header.
    if (uses_palette(f.bits_per_pixel)) {
        // For RLE the coding was set above and must not be overwritten.
        if (!rle) f.coding = PixelCoding::indexed;
    } else {
        if (bit_fields) {
            // With a 40-byte header these lie past the bytes checked at the start. The pixel data
            // begins after them and ends within the file, so a caller that passes the first
            // kBitmapHeaderBytes, or the whole of a shorter file, has them in h.
            f.red_mask = get_u32le(h + masks_at);
            f.green_mask = get_u32le(h + masks_at + 4);
            f.blue_mask = get_u32le(h + masks_at + 8);
            if (BitmapStatus status = check_masks(f); !status.ok()) return status;
            // The alpha mask, where there is one, gives no colour: alpha is
            // not kept, only counted. One that is not a run of bits inside
            // the pixel, or overlaps a colour, is left alone.
            if (info_size >= kHeaderWithMasksSize + 4 || mask_count == 4) {
                const std::uint32_t alpha = get_u32le(h + masks_at + 12);
                const std::uint64_t pixel_bits = (std::uint64_t{1} << f.bits_per_pixel) - 1;
                if (alpha <= pixel_bits && is_one_run(alpha) &&
                    (alpha & (f.red_mask | f.green_mask | f.blue_mask)) == 0)
                    f.alpha_mask = alpha;
            }
        } else if (f.bits_per_pixel == 16) {
            // The top bit of these words belongs to no channel, and alpha_mask stays 0, so no
            // pixel is counted as not opaque.
            f.red_mask = 0x7C00, f.green_mask = 0x03E0, f.blue_mask = 0x001F;
        } else if (f.bits_per_pixel == 32) {
            f.red_mask = 0xFF0000, f.green_mask = 0xFF00, f.blue_mask = 0xFF;
            f.alpha_mask = 0xFF000000u;
            // Set for this case alone. With an explicit alpha mask, AlphaCount takes alpha 0 at
            // its word and counts those pixels, even when the whole picture has it.
            f.alpha_zero_is_unused = true;
        }
        // Needs the masks in place, whether read or default, because it compares them to pick the
        // coding.
        f.coding = direct_coding(f);
    }
    format = f;
    return {};
}

}  // namespace bmp565
