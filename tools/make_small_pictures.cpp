// Writes three small pictures, for an AVR, whose RAM (2 KiB on an Arduino
// Uno, 16 KiB on an ATmega1284P) holds neither the example pair nor a large
// framebuffer: the Arduino library's example sketch and the AVR target test
// draw them. DIR/BMP_FILE/000.bmp, 001.bmp, 002.bmp and an empty
// DIR/BMP_DATA, to convert there.
//   make_small_pictures DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bmp_writer.h"

using bmp565::testkit::Bgr;
using bmp565::testkit::BmpPicture;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_small_pictures DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir / "BMP_FILE");
    std::filesystem::create_directories(dir / "BMP_DATA");

    // The example's colour bars, 2 pixels each: white, yellow, cyan, green,
    // magenta (the colour key), red, blue, black.
    BmpPicture bars;
    bars.width = 16;
    bars.height = 6;
    bars.pixel = [](std::uint32_t x, std::uint32_t) {
        const unsigned bar = 7 - x / 2;
        return Bgr{static_cast<std::uint8_t>(bar & 1 ? 255 : 0), static_cast<std::uint8_t>(bar & 4 ? 255 : 0),
                   static_cast<std::uint8_t>(bar & 2 ? 255 : 0)};
    };
    // Every pixel different.
    BmpPicture gradient;
    gradient.width = 9;
    gradient.height = 7;
    gradient.pixel = [](std::uint32_t x, std::uint32_t y) {
        return Bgr{static_cast<std::uint8_t>(x * 28), static_cast<std::uint8_t>(y * 40),
                   static_cast<std::uint8_t>(255 - x * 20 - y * 9)};
    };
    // An odd width, stored top-down, magenta at its corners.
    BmpPicture odd;
    odd.width = 5;
    odd.height = 3;
    odd.top_down = true;
    odd.pixel = [](std::uint32_t x, std::uint32_t y) {
        if ((x == 0 || x == 4) && y != 1) return Bgr{255, 0, 255};
        return Bgr{static_cast<std::uint8_t>(y * 100), 200, static_cast<std::uint8_t>(x * 60)};
    };

    const BmpPicture* pictures[] = {&bars, &gradient, &odd};
    for (unsigned i = 0; i < 3; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03u.bmp", i);
        bmp565::testkit::write_file(dir / "BMP_FILE" / name, bmp565::testkit::make_bmp(*pictures[i]));
    }
    return 0;
}
