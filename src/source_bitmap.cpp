/*
 * Decides whether a BMP file can be used and then delivers its rows in picture order. Opening goes
 * through check(), which turns the open error into a status, reads the fixed 54 header bytes and
 * has parse_bitmap_header() test them against the file size. Only a layout that passed is kept,
 * and row_pixels() relies on it for its offsets, so a successful open must come before any walk. A
 * null view, from the header or from a row, is turned into a message by read_failure().
 */
#include "source_bitmap.h"

#include <cerrno>
#include <cstring>

#include "image_files.h"

namespace bmp565 {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kMinInfoHeaderSize = 40;
constexpr std::int64_t kMaxDimension = 65535;

// Avoids converting an out-of-range unsigned value: 0xFFFFFFFE has the complement 1, giving -1 - 1
// = -2, and 0x80000000 gives -2147483647 - 1 without overflowing.
std::int32_t get_i32le(const std::uint8_t* in)
{
    const std::uint32_t u = get_u32le(in);
    return u <= 0x7FFFFFFF ? static_cast<std::int32_t>(u) : -static_cast<std::int32_t>(~u) - 1;
}

BitmapStatus refuse(BitmapError error, std::string message)
{
    return {error, std::move(message)};
}

}  // namespace

BitmapStatus parse_bitmap_header(const std::uint8_t* h, std::uint64_t file_size, BitmapLayout& layout)
{
    if (h[0] != 'B' || h[1] != 'M') return refuse(BitmapError::not_bmp, "not a BMP file (no \"BM\" signature)");
    // bytes 2-5 file size and 6-9 reserved: unused, writers disagree on them
    const std::uint32_t pixel_offset = get_u32le(h + 10);
    const std::uint32_t info_size = get_u32le(h + 14);
    const std::int32_t width = get_i32le(h + 18);
    const std::int32_t height = get_i32le(h + 22);
    const std::uint32_t planes = get_u16le(h + 26);
    const std::uint32_t bits = get_u16le(h + 28);
    const std::uint32_t compression = get_u32le(h + 30);
    // bytes 34-53 image size, resolution, colours used and important: unused

    if (info_size < kMinInfoHeaderSize)
        return refuse(BitmapError::header_too_small,
                      "information header is " + std::to_string(info_size) + " bytes, at least 40 needed");
    if (planes != 1) return refuse(BitmapError::bad_planes, "planes is " + std::to_string(planes) + ", must be 1");
    if (bits != 24)
        return refuse(BitmapError::not_24_bit,
                      std::to_string(bits) + " bits per pixel, only 24 bits per pixel are supported");
    if (compression != 0)
        return refuse(BitmapError::compressed,
                      "compressed (method " + std::to_string(compression) + "), only uncompressed is supported");
    // Zero passes here and for the height: such a picture needs no pixel bytes, only a pixel
    // offset that lies within the file.
    if (width < 0 || width > kMaxDimension)
        return refuse(BitmapError::bad_width, "width " + std::to_string(width) + " is outside 0 to 65535");
    // Widened before negating, because the magnitude of -2147483648 does not fit in 32 bits.
    const std::int64_t height_magnitude = height < 0 ? -std::int64_t{height} : std::int64_t{height};
    if (height_magnitude > kMaxDimension)
        return refuse(BitmapError::bad_height, "height " + std::to_string(height) + " is outside -65535 to 65535");

    layout.width = static_cast<std::uint32_t>(width);
    layout.height = static_cast<std::uint32_t>(height_magnitude);
    layout.top_down = height < 0;
    layout.pixel_offset = pixel_offset;
    layout.row_stride = row_stride(layout.width);

    // Added in 64 bits: an info_size close to 2^32 would wrap in 32 bits and let a small pixel
    // offset pass.
    const std::uint64_t headers_end = std::uint64_t{kFileHeaderSize} + info_size;
    if (pixel_offset < headers_end)
        return refuse(BitmapError::pixels_inside_headers, "pixel data starts at byte " + std::to_string(pixel_offset) +
                                                              ", inside the headers, which end at byte " +
                                                              std::to_string(headers_end));
    // At most 2^32 + 65535 * 196608: no overflow in 64 bits.
    const std::uint64_t needed = layout.pixel_offset + layout.height * layout.row_stride;
    // A 2 x 2 picture has a stride of 8, so with its pixels at byte 54 it needs 54 + 2 * 8 = 70
    // bytes. Extra bytes after the pixel array are accepted.
    if (needed > file_size)
        return refuse(BitmapError::pixels_cut_short, "pixel data is cut short: " + std::to_string(needed) +
                                                         " bytes needed, " + std::to_string(file_size) + " present");
    return {};
}

BitmapStatus SourceBitmap::open(const std::string& path)
{
    return check(file_.open(path));
}

BitmapStatus SourceBitmap::check(int open_error)
{
    // Reset first, so that after a refused open the size is 0 x 0 and not that of the previous
    // picture.
    layout_ = BitmapLayout{};
    if (open_error == ENOENT || open_error == ENOTDIR) return refuse(BitmapError::missing, std::strerror(open_error));
    if (open_error != 0) return refuse(BitmapError::cannot_open, std::strerror(open_error));

    const std::uint64_t size = file_.size();
    if (size < kBitmapHeaderSize)
        return refuse(BitmapError::too_short,
                      "file is too short for a BMP header: 54 bytes needed, " + std::to_string(size) + " present");
    const std::uint8_t* header = file_.view(0, kBitmapHeaderSize, ReadAhead::none);
    if (header == nullptr) return read_failure();
    // Parsed into a local, since the parser fills the layout before its last two checks and may
    // still refuse the picture.
    BitmapLayout layout;
    BitmapStatus status = parse_bitmap_header(header, size, layout);
    if (status.ok()) layout_ = layout;
    return status;
}

// `row` must be below the height, or the bottom-up subtraction wraps. With height 3, row 0 is
// stored row 2 and row 2 is stored row 0.
const std::uint8_t* SourceBitmap::row_pixels(std::uint32_t row)
{
    // Bottom-up files are walked from their last stored row back to the
    // first, so the buffer is refilled backwards.
    const std::uint32_t stored = layout_.top_down ? row : layout_.height - 1 - row;
    const ReadAhead ahead = layout_.top_down ? ReadAhead::forward : ReadAhead::backward;
    // The stride positions the view, but only 3 * width bytes are requested, which leaves the fill
    // bytes out.
    return file_.view(layout_.pixel_offset + stored * layout_.row_stride, std::size_t{3} * layout_.width, ahead);
}

// Call only after a view came back null: with no stream error recorded, the cause is taken to be a
// file that ended early.
BitmapStatus SourceBitmap::read_failure() const
{
    if (file_.error() != 0)
        return refuse(BitmapError::cannot_read, std::string("read failed: ") + std::strerror(file_.error()));
    return refuse(BitmapError::cannot_read, "file was cut short while it was read");
}

}  // namespace bmp565
