// The I/O floor the converter is measured against: in a working directory
// like the converter's, reads every byte of BMP_FILE/000.bmp, 001.bmp, ...
// and writes two bytes to BMP_DATA/FLOOR.BIN for every three it read, with
// no transform: each read of 384 KiB is followed by a write of its first
// 256 KiB, the converter's output buffer size, with the same C library calls.
#include <cstdio>
#include <memory>

int main()
{
    constexpr std::size_t kBuffer = 3 * 128 * 1024;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBuffer]);
    std::FILE* out = std::fopen("BMP_DATA/FLOOR.BIN", "wb");
    if (out == nullptr) return 2;
    std::setvbuf(out, nullptr, _IONBF, 0);
    for (unsigned index = 0; index < 1000; ++index) {
        char path[32];
        std::snprintf(path, sizeof path, "BMP_FILE/%03u.bmp", index);
        std::FILE* in = std::fopen(path, "rb");
        if (in == nullptr) break;
        std::setvbuf(in, nullptr, _IONBF, 0);
        std::size_t got;
        while ((got = std::fread(buffer.get(), 1, kBuffer, in)) > 0) {
            if (std::fwrite(buffer.get(), 1, got / 3 * 2, out) != got / 3 * 2) return 2;
        }
        std::fclose(in);
    }
    return std::fclose(out) == 0 ? 0 : 2;
}
