// The plain I/O floor, kept as a second reference beside bench/floor.cpp:
// in a working directory like the converter's, reads every byte of
// BMP_FILE/000.bmp, 001.bmp, ... and writes 2 x width x height bytes for
// each to BMP_DATA/PLAIN.BIN (the size the converter writes), copied from
// what it read, with no transform; an RLE picture's few bytes are
// repeated. It uses the C library calls the converter uses, 256 KiB reads,
// and output gathered into whole 768 KiB writes, in one thread, with no
// room set aside. The buffers are static, so they start on a page: the
// kernel copies into and out of a block from malloc, which starts 16 bytes
// into one, several times slower, and a floor must not be slowed by that.
#include <cstdint>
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
    std::FILE* out = std::fopen("BMP_DATA/PLAIN.BIN", "wb");
    if (out == nullptr) return 2;
    std::setvbuf(out, nullptr, _IONBF, 0);
    auto flush = [&] {
        const bool ok = std::fwrite(out_buffer, 1, used, out) == used;
        used = 0;
        return ok;
    };
    auto emit = [&](const unsigned char* from, std::uint64_t n) {
        while (n > 0) {
            if (used == kOutBuffer && !flush()) return false;
            const std::size_t chunk = n < kOutBuffer - used ? static_cast<std::size_t>(n) : kOutBuffer - used;
            std::memcpy(out_buffer + used, from, chunk);
            used += chunk;
            n -= chunk;
        }
        return true;
    };
    for (unsigned index = 0; index < 1000; ++index) {
        char path[32];
        std::snprintf(path, sizeof path, "BMP_FILE/%03u.bmp", index);
        std::FILE* in = std::fopen(path, "rb");
        if (in == nullptr) break;
        std::setvbuf(in, nullptr, _IONBF, 0);
        std::uint64_t left = 0;  // bytes still to write for this picture
        std::size_t got, last = 0;
        bool first = true;
        while ((got = std::fread(in_buffer, 1, kInBuffer, in)) > 0) {
            if (first && got >= 26) {
                const std::uint64_t width = std::uint64_t{in_buffer[18]} | std::uint64_t{in_buffer[19]} << 8;
                const std::uint64_t height = std::uint64_t{in_buffer[22]} | std::uint64_t{in_buffer[23]} << 8;
                left = 2 * width * height;
            }
            first = false;
            const std::uint64_t n = got < left ? got : left;
            if (!emit(in_buffer, n)) return 2;
            left -= n;
            last = got;
        }
        while (left > 0 && last > 0) {
            const std::uint64_t n = last < left ? last : left;
            if (!emit(in_buffer, n)) return 2;
            left -= n;
        }
        std::fclose(in);
    }
    if (!flush()) return 2;
    return std::fclose(out) == 0 ? 0 : 2;
}
