// A small BMP writer for the project's own pictures: test fixtures, the
// example folder, benchmark sets and fuzz seeds. It writes what real BMP
// files hold, in every header kind, depth, palette, bit-field and RLE form,
// and lets a caller set any header field to a damaged value so that each
// test shows the bytes that matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bmp565::testkit {

struct Bgr {
    std::uint8_t b = 0, g = 0, r = 0;
};

struct BmpPicture {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool top_down = false;  // store a negative height, rows top first
    // 12 (OS/2 1.x), 16 or 64 (OS/2 2.x), 40, 52, 56, 108 or 124 (Windows)
    std::uint32_t info_header_size = 40;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    // Written after a 40-byte header, or into a larger one (at most 4).
    std::vector<std::uint32_t> masks;
    // Written after the header and masks: 3 bytes an entry after a 12-byte
    // header, 4 otherwise.
    std::vector<Bgr> palette;
    // The "colours used" field; palette.size() when not given.
    std::optional<std::uint32_t> colours_used;
    std::uint32_t gap = 0;     // bytes between palette and pixels
    std::uint8_t fill = 0xEE;  // value of the fill bytes at each row's end
    // RLE pictures: the pixel array as it is, codes and all.
    std::vector<std::uint8_t> rle;
    // 24 bits: colour of picture pixel (x, y), y = 0 being the top row.
    std::function<Bgr(std::uint32_t x, std::uint32_t y)> pixel = [](std::uint32_t x, std::uint32_t y) {
        return Bgr{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(x + y * 13),
                   static_cast<std::uint8_t>(x * 3 + y * 5 + 1)};
    };
    // Other depths: the stored palette index or pixel word of (x, y).
    std::function<std::uint32_t(std::uint32_t x, std::uint32_t y)> value = [](std::uint32_t x, std::uint32_t y) {
        return x * 2654435761u ^ y * 40503u;
    };
};

// Byte offsets of the header fields of the Windows layout, for tests that
// damage them.
namespace field {
constexpr std::size_t signature = 0, file_size = 2, pixel_offset = 10, info_size = 14, width = 18, height = 22,
                      planes = 26, bits = 28, compression = 30, colours_used = 46, masks = 54;
}

std::vector<std::uint8_t> make_bmp(const BmpPicture& picture);

// Where make_bmp puts the palette and the pixel array.
std::size_t palette_offset(const BmpPicture& picture);
std::size_t pixel_offset(const BmpPicture& picture);

void put_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t size);
// A path, so that a test's names outside ASCII reach Windows whole.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A 24-bit picture's pixels in device order (top row first).
std::vector<Bgr> picture_pixels(const BmpPicture& picture);

// n colours that differ from one another in every channel, for palettes.
std::vector<Bgr> test_palette(std::size_t n);

}  // namespace bmp565::testkit
