/*
 * Feeds a file through one running CRC-32 in forward views; the text form adds a size limit and
 * hex formatting.
 */
#include "inspect/file_crc32.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "format/device_files.h"

namespace bmp565 {

bool file_crc32_value(InputFile& file, std::uint32_t& crc)
{
    Crc32 sum;
    for (std::uint64_t at = 0; at < file.size();) {
        // No view may exceed the file's capacity, so the last one takes just the remainder.
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(file.size() - at, file.capacity()));
        const std::uint8_t* bytes = file.view(at, length, ReadAhead::forward);
        if (bytes == nullptr) return false;
        sum.update(bytes, length);
        at += length;
    }
    crc = sum.value();
    return true;
}

bool file_crc32(InputFile& file, std::string& text)
{
    if (file.size() >= kPixelDataLimit) {
        text = "not computed (4 GiB or more)";
        return true;
    }
    std::uint32_t crc = 0;
    if (!file_crc32_value(file, crc)) return false;
    // Eight digits and the terminator; zero padding makes an empty file "00000000".
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08" PRIx32, crc);
    text = hex;
    return true;
}

}  // namespace bmp565
