// Writes a benchmark set with the project's BMP writer:
//   make_bench_set DIR COUNT WIDTH HEIGHT  ->  DIR/000.bmp ... (bottom-up, 40-byte header)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bmp_writer.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_bench_set DIR COUNT WIDTH HEIGHT\n");
        return 2;
    }
    const std::string dir = argv[1];
    const auto count = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    bmp565::testkit::BmpPicture picture;
    picture.width = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    picture.height = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
    for (unsigned i = 0; i < count && i < 1000; ++i) {
        picture.pixel = [i](std::uint32_t x, std::uint32_t y) {
            return bmp565::testkit::Bgr{static_cast<std::uint8_t>(x + i), static_cast<std::uint8_t>(y * 3 + x),
                                        static_cast<std::uint8_t>(x ^ y)};
        };
        char name[16];
        std::snprintf(name, sizeof name, "/%03u.bmp", i);
        bmp565::testkit::write_file(dir + name, bmp565::testkit::make_bmp(picture));
    }
    return 0;
}
