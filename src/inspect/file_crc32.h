// The CRC-32 of a file of the pair, as the device library computes it, so
// that firmware can compare a flashed pair with the one it was built for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bmp_reader/input_file.h"
#include "format/device_files.h"

namespace bmp565 {

// CRC-32 (reflected 0xEDB88320, the zlib one, as the device library
// computes it), eight bytes a step: pixel data can run to gigabytes, over
// which a byte at a time takes tens of seconds.
class Crc32 {
public:
    void update(const std::uint8_t* bytes, std::size_t length)
    {
        static const Tables tables;
        const auto& t = tables.t;
        std::uint32_t crc = crc_;
        for (; length >= 8; bytes += 8, length -= 8) {
            const std::uint32_t low = crc ^ get_u32le(bytes), high = get_u32le(bytes + 4);
            crc = t[7][low & 0xFF] ^ t[6][low >> 8 & 0xFF] ^ t[5][low >> 16 & 0xFF] ^ t[4][low >> 24] ^
                  t[3][high & 0xFF] ^ t[2][high >> 8 & 0xFF] ^ t[1][high >> 16 & 0xFF] ^ t[0][high >> 24];
        }
        for (; length > 0; ++bytes, --length) crc = t[0][(crc ^ *bytes) & 0xFF] ^ crc >> 8;
        crc_ = crc;
    }
    std::uint32_t value() const { return ~crc_; }

private:
    struct Tables {
        std::uint32_t t[8][256];
        Tables()
        {
            for (std::uint32_t i = 0; i < 256; ++i) {
                std::uint32_t c = i;
                for (int k = 0; k < 8; ++k) c = c & 1 ? c >> 1 ^ 0xEDB88320u : c >> 1;
                t[0][i] = c;
            }
            for (int s = 1; s < 8; ++s)
                for (std::uint32_t i = 0; i < 256; ++i) t[s][i] = t[s - 1][i] >> 8 ^ t[0][t[s - 1][i] & 0xFF];
        }
    };
    std::uint32_t crc_ = 0xFFFFFFFFu;
};

// The CRC-32 of a whole file as 8 hex digits, or false when it cannot be
// read. A file of 4 GiB or more gets none: the device library's sizes are
// 32-bit, so nothing could compare it.
bool file_crc32(InputFile& file, std::string& text);

// The same as a number, whatever the file's size; false when it cannot be
// read.
bool file_crc32_value(InputFile& file, std::uint32_t& crc);

}  // namespace bmp565
