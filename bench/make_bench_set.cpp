// Writes a benchmark set with the project's BMP writer:
//   make_bench_set DIR COUNT WIDTH HEIGHT [KIND]  ->  DIR/000.bmp ... (bottom-up, 40-byte header)
// KIND: 24 (default), 8 (256-colour palette), 8p200 (a 200-colour palette,
// so the reader checks every index before the walk), 16 (5-6-5 bit fields),
// 32, or rle8 (runs of 1 to 16 pixels and literals, as a picture tool codes
// a flat-coloured picture).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bmp_writer.h"

using bmp565::testkit::BmpPicture;

namespace {

// Appends one row's codes to picture.rle, choosing a literal or a run at each x until the width is
// covered exactly. The colour changes every 16 columns and every 8 rows, and seed shifts it from
// file to file.
void add_rle8_row(BmpPicture& picture, std::uint32_t y, unsigned seed)
{
    std::uint32_t x = 0;
    while (x < picture.width) {
        const std::uint32_t left = picture.width - x;
        const auto colour = static_cast<std::uint8_t>((x / 16 + y / 8 + seed) & 0xFF);
        // RLE8 pads a literal of odd length to an even number of bytes; 8 needs no padding. The
        // test on left keeps the literal inside the row.
        if ((x / 16 + y) % 4 == 3 && left >= 8) {  // a literal of 8
            picture.rle.insert(picture.rle.end(), {0, 8});
            for (std::uint8_t i = 0; i < 8; ++i) picture.rle.push_back(static_cast<std::uint8_t>(colour + i));
            x += 8;
        } else {
            // The length is 1 to 16, cut to what is left, and never 0, which would read as an
            // escape. Row 0 starts with runs of 1, 8 and 16 pixels, at x = 0, 1 and 9.
            const std::uint32_t n = std::min<std::uint32_t>(left, 1 + (x * 7 + y) % 16);
            picture.rle.insert(picture.rle.end(), {static_cast<std::uint8_t>(n), colour});
            x += n;
        }
    }
    // The escape 0, 0 ends the row.
    picture.rle.insert(picture.rle.end(), {0, 0});
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: make_bench_set DIR COUNT WIDTH HEIGHT [24|8|8p200|16|32|rle8]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const auto count = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    const std::string kind = argc == 6 ? argv[5] : "24";
    BmpPicture picture;
    picture.width = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    picture.height = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
    const unsigned colours = kind == "8p200" ? 200 : 256;
    if (kind == "8" || kind == "8p200" || kind == "rle8") {
        picture.bits = 8;
        for (unsigned i = 0; i < colours; ++i)
            picture.palette.push_back(
                {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i)});
        if (kind == "rle8") picture.compression = 1;
    } else if (kind == "16") {
        picture.bits = 16;
        // Compression 3 is BI_BITFIELDS, whose masks follow in the order red, green, blue.
        picture.compression = 3;
        picture.masks = {0xF800, 0x07E0, 0x001F};
    } else if (kind == "32") {
        picture.bits = 32;
    } else if (kind != "24") {
        std::fprintf(stderr, "make_bench_set: unknown kind %s\n", kind.c_str());
        return 2;
    }
    // Stopping at 1000 keeps the names at three digits.
    for (unsigned i = 0; i < count && i < 1000; ++i) {
        picture.pixel = [i](std::uint32_t x, std::uint32_t y) {
            return bmp565::testkit::Bgr{static_cast<std::uint8_t>(x + i), static_cast<std::uint8_t>(y * 3 + x),
                                        static_cast<std::uint8_t>(x ^ y)};
        };
        picture.value = [i, colours](std::uint32_t x, std::uint32_t y) {
            // The products wrap at 32 bits and are then XORed. With 200 colours the remainder
            // stays inside the palette: x = 0, y = 1, i = 0 gives 40503 % 200 = 103.
            const std::uint32_t v = (x + i) * 2654435761u ^ y * 40503u;
            return colours < 256 ? v % colours : v;
        };
        if (picture.compression == 1) {
            // The same picture object serves each file, so the last file's codes must go first.
            picture.rle.clear();
            for (std::uint32_t y = 0; y < picture.height; ++y) add_rle8_row(picture, y, i);
            // The escape 0, 1 ends the bitmap, after the last row's own end code.
            picture.rle.insert(picture.rle.end(), {0, 1});
        }
        char name[16];
        std::snprintf(name, sizeof name, "/%03u.bmp", i);
        bmp565::testkit::write_file(dir + name, bmp565::testkit::make_bmp(picture));
    }
    return 0;
}
