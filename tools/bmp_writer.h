// A small BMP writer for the project's own pictures: test fixtures, the
// example folder, benchmark sets and fuzz seeds. It writes what a real
// 24-bit BMP holds, and lets a caller set any header field to a damaged
// value so that each test shows the bytes that matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bmp565::testkit {

struct Bgr {
    std::uint8_t b = 0, g = 0, r = 0;
};

struct BmpPicture {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool top_down = false;                // store a negative height, rows top first
    std::uint32_t info_header_size = 40;  // 40, 108 or 124 for real files
    std::uint32_t gap = 0;                // bytes between headers and pixels (a palette, say)
    std::uint8_t fill = 0xEE;             // value of the fill bytes at each row's end
    // Colour of picture pixel (x, y), y = 0 being the top row.
    std::function<Bgr(std::uint32_t x, std::uint32_t y)> pixel = [](std::uint32_t x, std::uint32_t y) {
        return Bgr{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(x + y * 13),
                   static_cast<std::uint8_t>(x * 3 + y * 5 + 1)};
    };
};

// Byte offsets of the header fields, for tests that damage them.
namespace field {
constexpr std::size_t signature = 0, file_size = 2, pixel_offset = 10, info_size = 14, width = 18, height = 22,
                      planes = 26, bits = 28, compression = 30;
}

std::vector<std::uint8_t> make_bmp(const BmpPicture& picture);

void put_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t size);
std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The picture's pixels in device order (top row first), three bytes each.
std::vector<Bgr> picture_pixels(const BmpPicture& picture);

}  // namespace bmp565::testkit
