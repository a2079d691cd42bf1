// Writes the fuzz target's seed corpus with the project's BMP writer:
//   make_fuzz_seeds DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_writer.h"

using bmp565::testkit::BmpPicture;
namespace field = bmp565::testkit::field;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::filesystem::create_directories(dir);
    int count = 0;
    auto put = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        bmp565::testkit::write_file(dir + "/" + name + ".bmp", bytes);
        ++count;
    };
    auto picture = [](std::uint32_t w, std::uint32_t h) {
        BmpPicture s;
        s.width = w;
        s.height = h;
        return s;
    };

    for (std::uint32_t w = 0; w <= 5; ++w) put("fill-w" + std::to_string(w), bmp565::testkit::make_bmp(picture(w, 3)));
    BmpPicture top_down = picture(5, 4);
    top_down.top_down = true;
    put("top-down", bmp565::testkit::make_bmp(top_down));
    BmpPicture v5 = picture(3, 2);
    v5.info_header_size = 124;
    put("header-124", bmp565::testkit::make_bmp(v5));
    BmpPicture palette = picture(2, 2);
    palette.info_header_size = 108;
    palette.gap = 64;
    put("palette-gap", bmp565::testkit::make_bmp(palette));
    put("zero-height", bmp565::testkit::make_bmp(picture(7, 0)));

    const std::vector<std::uint8_t> good = bmp565::testkit::make_bmp(picture(5, 4));
    struct Damage {
        const char* name;
        std::size_t at, size;
        std::uint64_t value;
    };
    const Damage damages[] = {
        {"bad-signature", field::signature, 2, 0x4D42 + 1},
        {"small-header", field::info_size, 4, 12},
        {"planes-2", field::planes, 2, 2},
        {"bits-8", field::bits, 2, 8},
        {"rle", field::compression, 4, 1},
        {"negative-width", field::width, 4, 0xFFFFFFFF},
        {"huge-height", field::height, 4, 0x00010001},
        {"min-height", field::height, 4, 0x80000000},
        {"offset-inside", field::pixel_offset, 4, 20},
        {"offset-far", field::pixel_offset, 4, 0xFFFFFFF0},
        {"tall", field::height, 4, 400},
    };
    for (const Damage& d : damages) {
        std::vector<std::uint8_t> bytes = good;
        bmp565::testkit::put_le(bytes, d.at, d.value, d.size);
        put(d.name, bytes);
    }
    for (std::size_t cut : {std::size_t{0}, std::size_t{2}, std::size_t{53}, std::size_t{54}, good.size() - 1})
        put("cut-" + std::to_string(cut), std::vector<std::uint8_t>(good.begin(), good.begin() + long(cut)));

    std::printf("%d seeds in %s\n", count, dir.c_str());
    return 0;
}
