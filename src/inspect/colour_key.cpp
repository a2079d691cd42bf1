/*
 * Reads a colour key from text into one RGB565 value, prints such a value as four hex digits, and
 * counts the pixels of a stored picture that equal it. Either spelling of a key ends as the same
 * 16 bits. The count compares them with the file's bytes, high byte first.
 */
#include "inspect/colour_key.h"

#include <cctype>
#include <cstdio>

namespace bmp565 {

namespace {

// Holds eight digits at most; the callers check for six or four first.
bool hex_value(const std::string& digits, std::uint32_t& value)
{
    value = 0;
    for (const char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        const int lower = std::tolower(static_cast<unsigned char>(c));
        value = value << 4 | static_cast<std::uint32_t>(std::isdigit(lower) ? lower - '0' : lower - 'a' + 10);
    }
    return !digits.empty();
}

}  // namespace

bool parse_colour_key(const std::string& text, ColourKey& key)
{
    std::uint32_t value = 0;
    std::string digits = text;
    if (!digits.empty() && digits[0] == '#') digits.erase(0, 1);
    if (digits.size() == 6 && text.size() - digits.size() <= 1 && hex_value(digits, value)) {
        // The digits run red, green, blue, but rgb565() takes blue first: FF0000 passes 0, 0, 255.
        key = {true, rgb565(static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8 & 0xFF),
                            static_cast<std::uint8_t>(value >> 16))};
        return true;
    }
    // 0xF800 is six characters too, but its x fails hex_value() above, so it is read here as four
    // digits.
    digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    if (digits.size() == 4 && hex_value(digits, value)) {
        key = {true, static_cast<std::uint16_t>(value)};
        return true;
    }
    return false;
}

std::string key_text(const ColourKey& key)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", unsigned{key.value});
    return text;
}

// On false a row could not be read, and `count` covers only the rows before it.
bool count_key_pixels(InputFile& data, const ImageTableEntry& entry, std::uint16_t key, std::uint64_t& count)
{
    count = 0;
    const std::size_t row_bytes = std::size_t{kBytesPerPixel} * entry.width;
    if (row_bytes == 0) return true;
    const std::uint8_t high = static_cast<std::uint8_t>(key >> 8), low = static_cast<std::uint8_t>(key & 0xFF);
    for (std::uint32_t y = 0; y < entry.height; ++y) {
        const std::uint8_t* row =
            data.view(entry.data_offset + std::uint64_t{y} * row_bytes, row_bytes, ReadAhead::forward);
        if (row == nullptr) return false;
        for (std::size_t at = 0; at < row_bytes; at += 2) count += (row[at] == high) & (row[at + 1] == low);
    }
    return true;
}

}  // namespace bmp565
