// A colour key: the RGB565 value a device's draw leaves see-through (magenta,
// F81F, by custom), counted in each picture of a pair and shown in its
// previews, so that a user sees what will be transparent.
#pragma once

#include <cstdint>
#include <string>

#include "bmp_reader/input_file.h"
#include "format/device_files.h"

namespace bmp565 {

struct ColourKey {
    bool given = false;
    std::uint16_t value = 0;  // RGB565
};

// "FF00FF" or "#FF00FF" (a 24-bit colour, taken to RGB565 as the converter
// takes a pixel), or "F81F" or "0xF81F" (the RGB565 value itself). Returns
// false for anything else.
bool parse_colour_key(const std::string& text, ColourKey& key);

// "F81F"
std::string key_text(const ColourKey& key);

// How many of the picture's pixels are the key, read row by row from the
// pixel data (all of them present). False when a read fails.
bool count_key_pixels(InputFile& data, const ImageTableEntry& entry, std::uint16_t key, std::uint64_t& count);

// What a preview shows in place of the key at (x, y) of the picture: the
// light and dark squares, 8 pixels wide, of a checkerboard.
inline std::uint8_t checkerboard(std::uint32_t x, std::uint32_t y)
{
    return ((x / 8 + y / 8) % 2 == 0) ? 0xFF : 0xCC;
}

}  // namespace bmp565
