// Writes the pictures of the example working directory:
//   make_examples DIR   ->  DIR/000.bmp, 001.bmp, ...
#include <cstdint>
#include <cstdio>
#include <string>

#include "bmp_writer.h"

using bmp565::testkit::Bgr;
using bmp565::testkit::BmpPicture;

namespace {

std::uint8_t scale(std::uint32_t v, std::uint32_t max)
{
    return static_cast<std::uint8_t>(max == 0 ? 0 : v * 255 / max);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_examples DIR\n");
        return 2;
    }
    const std::string dir = argv[1];

    // Colour bars: white, yellow, cyan, green, magenta, red, blue, black.
    BmpPicture bars;
    bars.width = 160;
    bars.height = 120;
    bars.pixel = [](std::uint32_t x, std::uint32_t) {
        const unsigned bar = 7 - x / 20;
        return Bgr{static_cast<std::uint8_t>(bar & 1 ? 255 : 0), static_cast<std::uint8_t>(bar & 4 ? 255 : 0),
                   static_cast<std::uint8_t>(bar & 2 ? 255 : 0)};
    };

    // Red to the right, green downwards, blue on the diagonal.
    BmpPicture gradient;
    gradient.width = 128;
    gradient.height = 96;
    gradient.pixel = [](std::uint32_t x, std::uint32_t y) {
        return Bgr{scale(x + y, 127 + 95), scale(y, 95), scale(x, 127)};
    };

    // An odd width (one fill byte per row), stored top-down, with a frame and
    // a cross so that a flipped or shifted picture is plain to see.
    BmpPicture odd;
    odd.width = 77;
    odd.height = 45;
    odd.top_down = true;
    odd.pixel = [](std::uint32_t x, std::uint32_t y) {
        const bool frame = x == 0 || y == 0 || x == 76 || y == 44;
        const bool cross = x * 45 / 77 == y || (76 - x) * 45 / 77 == y;
        if (frame) return Bgr{0, 0, 255};
        if (cross) return Bgr{255, 255, 255};
        return Bgr{static_cast<std::uint8_t>(y < 10 ? 200 : 40), 60, 20};
    };

    const BmpPicture* pictures[] = {&bars, &gradient, &odd};
    for (unsigned i = 0; i < 3; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/%03u.bmp", i);
        bmp565::testkit::write_file(dir + name, bmp565::testkit::make_bmp(*pictures[i]));
    }
    return 0;
}
