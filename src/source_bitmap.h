// Source pictures: BMP files with 24 bits per pixel, uncompressed.
//
// Header bytes that are read, integers little-endian; every other byte
// before the pixel array is ignored:
//
//   offset  size  field
//        0     2  signature           "BM"
//       10     4  pixel array start   at or after the end of the headers
//       14     4  info header size    40 or more (108 and 124 are common)
//       18     4  width               signed; 0 to 65535
//       22     4  height              signed; |height| 0 to 65535, negative
//                                     means the rows are stored top-down
//       26     2  planes              1
//       28     2  bits per pixel      24
//       30     4  compression         0 (none)
//
// Pixel array: |height| stored rows, each 3 * width bytes (blue, green, red
// per pixel) plus 0 to 3 fill bytes to a multiple of 4. Rows are stored
// bottom picture row first unless the height is negative.
//
// A file is refused unless its whole pixel array lies inside it, so no
// header can make the walk read past the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_stream.h"

namespace bmp565 {

enum class BitmapError {
    none,
    missing,      // no such file: the end of the numbered series
    cannot_open,  // exists but cannot be opened for reading
    cannot_read,  // a read failed, or the file shrank while it was read
    too_short,    // shorter than the file and information headers
    not_bmp,      // no "BM" signature
    header_too_small,
    bad_planes,
    not_24_bit,
    compressed,
    bad_width,
    bad_height,
    pixels_inside_headers,
    pixels_cut_short,
};

struct BitmapStatus {
    BitmapError error = BitmapError::none;
    // What is wrong, in plain words, without the file's name.
    std::string message;

    bool ok() const { return error == BitmapError::none; }
};

// Where a picture's pixels are and how they are laid out.
struct BitmapLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;  // magnitude of the stored height
    bool top_down = false;
    std::uint64_t pixel_offset = 0;
    std::uint64_t row_stride = 0;
};

// 14-byte file header and the 40 bytes every information header starts with.
constexpr std::size_t kBitmapHeaderSize = 54;

// Bytes a stored row takes: 3 * width rounded up to a multiple of 4.
inline std::uint64_t row_stride(std::uint32_t width)
{
    return (std::uint64_t{3} * width + 3) & ~std::uint64_t{3};
}

// Checks the first kBitmapHeaderSize bytes of a file of file_size bytes
// (at least that long) and fills `layout` when the picture can be read.
BitmapStatus parse_bitmap_header(const std::uint8_t* header, std::uint64_t file_size, BitmapLayout& layout);

class SourceBitmap {
public:
    // Opens and checks a source. Once it returns ok, the size is known and
    // the whole pixel array is inside the file.
    BitmapStatus open(const std::string& path);
    void close() { file_.close(); }

    std::uint32_t width() const { return layout_.width; }
    std::uint32_t height() const { return layout_.height; }
    const BitmapLayout& layout() const { return layout_; }

    // Hands the pixels to sink(const uint8_t* bgr, size_t count) one row at
    // a time, top picture row first, each row's pixels left to right as
    // blue, green, red bytes: width * height pixels in all, fill bytes
    // never. The bytes are a view into the stream's buffer, valid only
    // during the call.
    template <class Sink>
    BitmapStatus walk_pixels(Sink&& sink)
    {
        if (layout_.width == 0) return {};
        for (std::uint32_t row = 0; row < layout_.height; ++row) {
            const std::uint8_t* pixels = row_pixels(row);
            if (pixels == nullptr) return read_failure();
            sink(pixels, std::size_t{layout_.width});
        }
        return {};
    }

private:
    BitmapStatus check(int open_error);
    // Picture row `row`, counted from the top.
    const std::uint8_t* row_pixels(std::uint32_t row);
    BitmapStatus read_failure() const;

    InputFile file_;
    BitmapLayout layout_;
};

}  // namespace bmp565
