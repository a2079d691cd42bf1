// A plain whole-picture BMP decoder, the tests' oracle: written from the
// format's rules, in memory, with nothing shared with the streaming reader
// beyond the RGB565 encoding itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bmp565::testkit {

struct ReferencePicture {
    bool accepted = false;
    std::string why;  // refused: which rule, in a word or two
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint16_t> pixels;  // RGB565, top row first; empty when not held
};

// Checks and decodes a whole file. A picture of more than `max_pixels`
// pixels (a few RLE codes can describe 65535 x 65535) is checked but its
// pixels are not held.
ReferencePicture reference_decode(const std::vector<std::uint8_t>& file, std::uint64_t max_pixels = 1 << 26);

// The colour rule for an n-bit channel value: v * 255 / (2^n - 1), to the nearest.
std::uint8_t reference_widen(std::uint64_t value, unsigned bits);

}  // namespace bmp565::testkit
