// The I/O floor the converter is measured against: in a working directory
// like the converter's, reads every byte of BMP_FILE/000.bmp, 001.bmp, ...
// and writes two bytes to BMP_DATA/FLOOR.BIN for every three it read, with
// no transform. It uses the converter's C library calls and buffer sizes:
// 256 KiB reads, and output gathered into whole 768 KiB writes. The buffers
// are static: on some Linux machines read and write into a malloc'd block
// of this size (a private mapping of its own) cost up to twice as much
// system time, and a floor must not be slowed by that.
#include <cstdio>
#include <cstring>

namespace {
constexpr std::size_t kInBuffer = 256 * 1024;
constexpr std::size_t kOutBuffer = 768 * 1024;
unsigned char in_buffer[kInBuffer];
unsigned char out_buffer[kOutBuffer];
}  // namespace

int main()
{
    std::size_t used = 0;
    std::FILE* out = std::fopen("BMP_DATA/FLOOR.BIN", "wb");
    if (out == nullptr) return 2;
    std::setvbuf(out, nullptr, _IONBF, 0);
    auto flush = [&] {
        const bool ok = std::fwrite(out_buffer, 1, used, out) == used;
        used = 0;
        return ok;
    };
    for (unsigned index = 0; index < 1000; ++index) {
        char path[32];
        std::snprintf(path, sizeof path, "BMP_FILE/%03u.bmp", index);
        std::FILE* in = std::fopen(path, "rb");
        if (in == nullptr) break;
        std::setvbuf(in, nullptr, _IONBF, 0);
        std::size_t got;
        while ((got = std::fread(in_buffer, 1, kInBuffer, in)) > 0) {
            const unsigned char* from = in_buffer;
            for (std::size_t left = got / 3 * 2; left > 0;) {
                if (used == kOutBuffer && !flush()) return 2;
                const std::size_t n = left < kOutBuffer - used ? left : kOutBuffer - used;
                std::memcpy(out_buffer + used, from, n);
                used += n;
                from += n;
                left -= n;
            }
        }
        std::fclose(in);
    }
    if (!flush()) return 2;
    return std::fclose(out) == 0 ? 0 : 2;
}
