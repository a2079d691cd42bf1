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

// Well-formed pictures come first, each built by setting only the fields that differ from a
// default BmpPicture. After them come copies of one good file with a single field overwritten or
// the tail cut off. Each goes through put, which writes and counts it. A wrong number of arguments
// gives status 2 before anything is written.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // A folder that exists already is no error, so the corpus can be written over an earlier one.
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

    // A row of 24-bit pixels is filled up to a multiple of 4 bytes, so widths 0 to 5 need 0, 1, 2,
    // 3, 0 and 1 fill bytes.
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

    // Every other kind: header sizes, depths, palettes, bit fields, RLE.
    std::vector<bmp565::testkit::Bgr> colours(256);
    // The three channels run at different rates, so swapped channels show: entry 100 is {100, 44,
    // 155}, as 300 wraps to 44 in a byte.
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(~i)};
    // Crosses 8 header sizes with 6 depths for 48 seeds. 24 bits is absent, being the depth the
    // pictures above already have.
    for (const std::uint32_t info : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        for (const std::uint16_t bits : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{4}, std::uint16_t{8},
                                         std::uint16_t{16}, std::uint16_t{32}}) {
            BmpPicture p = picture(5, 3);
            p.info_header_size = info;
            p.bits = bits;
            if (bits <= 8) p.palette.assign(colours.begin(), colours.begin() + (1 << bits));
            p.value = [bits](std::uint32_t x, std::uint32_t y) {
                // Keeps the value within the depth: at x 4, y 2 it is 34, which 4 bits cut to 2.
                // Shifting a 32-bit 1 by 32 is undefined, so that depth takes all ones instead.
                return (x * 7 + y * 3) & (bits < 32 ? (1u << bits) - 1 : ~0u);
            };
            put("kind-" + std::to_string(info) + "-" + std::to_string(bits), bmp565::testkit::make_bmp(p));
        }
    }
    struct Fields {
        const char* name;
        std::uint16_t bits;
        std::uint32_t compression;
        std::uint32_t info;
        std::vector<std::uint32_t> masks;
    };
    // Masks stand in the order red, green, blue, then alpha where there is a fourth; a fourth of 0
    // means no alpha bits.
    const Fields fields[] = {
        {"565", 16, 3, 40, {0xF800, 0x07E0, 0x001F}},
        {"4444", 16, 6, 40, {0x0F00, 0x00F0, 0x000F, 0xF000}},
        {"1555", 16, 3, 124, {0x7C00, 0x03E0, 0x001F, 0x8000}},
        {"8888", 32, 3, 108, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"10-10-10", 32, 3, 56, {0x3FF00000, 0xFFC00, 0x3FF, 0}},
    };
    for (const Fields& f : fields) {
        BmpPicture p = picture(3, 2);
        p.bits = f.bits;
        p.compression = f.compression;
        p.info_header_size = f.info;
        p.masks = f.masks;
        put(std::string("fields-") + f.name, bmp565::testkit::make_bmp(p));
    }
    BmpPicture short_palette = picture(4, 2);
    short_palette.bits = 8;
    short_palette.palette.assign(colours.begin(), colours.begin() + 5);
    // Indices run from 0 to 3, inside the 5 palette entries, though 8 bits could name 256.
    short_palette.value = [](std::uint32_t x, std::uint32_t) { return x; };
    put("short-palette", bmp565::testkit::make_bmp(short_palette));
    for (const bool rle4 : {false, true}) {
        BmpPicture p = picture(6, 4);
        // Both depths share the bytes below but split them differently. At 8 bits the literal of
        // three takes 0x21, 0x43, 0x05 and a pad byte; at 4 bits three indices fit in 0x21, 0x43,
        // so 0x05, 0 is a run of five.
        p.bits = rle4 ? 4 : 8;
        p.compression = rle4 ? 2 : 1;
        p.palette.assign(colours.begin(), colours.begin() + 16);
        // a run, a literal, a move, an early end of row, a run past the width, the end
        p.rle = {3, 0x12, 0, 3, 0x21, 0x43, 0x05, 0, 0, 2, 1, 1, 2, 0x05, 0, 0, 9, 0x34, 0, 0, 0, 1};
        put(rle4 ? "rle4" : "rle8", bmp565::testkit::make_bmp(p));
    }

    const std::vector<std::uint8_t> good = bmp565::testkit::make_bmp(picture(5, 4));
    struct Damage {
        const char* name;
        std::size_t at, size;
        std::uint64_t value;
    };
    // Values are stored low byte first. A height of 0x00010001 would be 1 if cut to 16 bits,
    // 0x80000000 has no positive counterpart in a signed 32-bit integer, and adding the 64 pixel
    // bytes to offset 0xFFFFFFF0 wraps in 32 bits.
    const Damage damages[] = {
        {"bad-signature", field::signature, 2, 0x4D42 + 1},
        {"small-header", field::info_size, 4, 12},
        {"planes-2", field::planes, 2, 2},
        {"bits-64", field::bits, 2, 64},
        {"rle-on-24", field::compression, 4, 1},
        {"png-inside", field::compression, 4, 5},
        {"negative-width", field::width, 4, 0xFFFFFFFF},
        {"huge-height", field::height, 4, 0x00010001},
        {"min-height", field::height, 4, 0x80000000},
        {"offset-inside", field::pixel_offset, 4, 20},
        {"offset-far", field::pixel_offset, 4, 0xFFFFFFF0},
        {"tall", field::height, 4, 400},
    };
    for (const Damage& d : damages) {
        // A fresh copy each time, so that every seed has just its own damage.
        std::vector<std::uint8_t> bytes = good;
        bmp565::testkit::put_le(bytes, d.at, d.value, d.size);
        put(d.name, bytes);
    }
    // Nothing at all, the signature alone, one byte short of the 54 header bytes, the headers
    // without pixels, and all but the last byte.
    for (std::size_t cut : {std::size_t{0}, std::size_t{2}, std::size_t{53}, std::size_t{54}, good.size() - 1})
        put("cut-" + std::to_string(cut), std::vector<std::uint8_t>(good.begin(), good.begin() + long(cut)));

    std::printf("%d seeds in %s\n", count, dir.c_str());
    return 0;
}
