// The inspector's colour key: counted per picture, shown as a
// checkerboard, and the keys it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "format/device_files.h"
#include "support/inspect_fixture.h"

namespace bmp565 {
namespace {

using namespace inspect_testing;

// The converter runs first to produce the table and pixel data, and the inspector is then run on
// that pair. The expected numbers come from the same (x + y) rule that painted the picture, and
// the previews are checked against the stored pixel data.
TEST_F(Inspect, AColourKeyIsCountedPerPictureAndShownAsACheckerboard)
{
    // Magenta, F81F, where (x + y) is a multiple of 3 in a 20 x 10 picture;
    // none in the second.
    fs::create_directories(work_ / "BMP_FILE");
    fs::create_directories(work_ / "BMP_DATA");
    testkit::BmpPicture keyed;
    keyed.width = 20;
    keyed.height = 10;
    // The other pixels have green 0x80, which stays non-zero in RGB565, so none of them can become
    // F81F by chance. x * 9 reaches 171 and y * 20 reaches 180, so both fit a byte.
    keyed.pixel = [](std::uint32_t x, std::uint32_t y) {
        return (x + y) % 3 == 0
                   ? testkit::Bgr{0xFF, 0x00, 0xFF}
                   : testkit::Bgr{static_cast<std::uint8_t>(x * 9), 0x80, static_cast<std::uint8_t>(y * 20)};
    };
    testkit::write_file(work_ / "BMP_FILE" / "000.bmp", testkit::make_bmp(keyed));
    testkit::BmpPicture plain;
    plain.width = 3;
    plain.height = 2;
    testkit::write_file(work_ / "BMP_FILE" / "001.bmp", testkit::make_bmp(plain));
    // A completed conversion exits with 1, not 0. Without the pair it writes, nothing below has
    // anything to inspect, hence the ASSERT.
    ASSERT_EQ(testkit::run_program(BMP565_PROGRAM, {}, work_).status, 1);
    // Comes to 67 of the 200 pixels.
    std::uint64_t expected = 0;
    for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < 20; ++x) expected += (x + y) % 3 == 0;

    // The key as a colour or as its RGB565 value, in the ways people write them.
    const std::string listing =
        lines({"index  width height  data offset  pixel bytes   key pixels",
               "    0     20     10            0          400           " + std::to_string(expected),
               "    1      3      2          400           12            0"});
    // FC03FC is not pure magenta but falls on the same value: FC >> 3 is 31 and 03 >> 2 is 0,
    // giving F81F.
    for (const char* key : {"FF00FF", "#ff00ff", "F81F", "0xf81f", "FC03FC"}) {
        SCOPED_TRACE(key);
        const testkit::ProcessResult result = inspect({"--key", key});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out.rfind(listing, 0), 0u) << result.out;
        EXPECT_NE(result.out.find("key F81F: " + std::to_string(expected) + " pixels, in 1 of 2 pictures" + kEol),
                  std::string::npos)
            << result.out;
    }
    EXPECT_NE(inspect({"--key=0x1234"}).out.find("key 1234: 0 pixels, in 0 of 2 pictures" + std::string(kEol)),
              std::string::npos);

    // The previews: a checkerboard where the key is, the device's colours
    // elsewhere.
    ASSERT_EQ(inspect({"--key", "F81F", "--bmp", "preview"}).status, 0);
    const Bytes data = testkit::read_file(data_path());
    const Bytes bmp = testkit::read_file((work_ / "preview" / "000.bmp").string());
    // A 54-byte header, then 10 rows of 20 * 3 = 60 bytes, already a multiple of four and so
    // without fill.
    ASSERT_EQ(bmp.size(), 54u + 60 * 10);
    std::size_t shades = 0;
    for (std::uint32_t y = 0; y < 10; ++y) {
        for (std::uint32_t x = 0; x < 20; ++x) {
            // BMP rows run bottom-up: the top row, y = 0, starts at 54 + 9 * 60 = 594.
            const std::uint8_t* p = &bmp[54 + (9 - y) * 60 + 3 * x];
            // The pixel data runs top-down with the high byte first, so F81F is stored as F8 1F.
            // The first picture starts at offset 0.
            const unsigned v = unsigned{data[2 * (y * 20 + x)]} << 8 | data[2 * (y * 20 + x) + 1];
            if ((x + y) % 3 == 0) {
                ASSERT_EQ(v, 0xF81Fu);
                // Squares are 8 pixels wide: (0, 0) is FF, (8, 0) is CC and (8, 8) is FF again.
                const std::uint8_t shade = (x / 8 + y / 8) % 2 == 0 ? 0xFF : 0xCC;
                EXPECT_TRUE(p[0] == shade && p[1] == shade && p[2] == shade) << x << "," << y;
                // FF is odd and sets bit 1, CC is even and sets bit 0, so 3 means both shades were
                // met.
                shades |= std::size_t{1} << (shade & 1);
            } else {
                // Blue comes first in a BMP pixel. Its five bits are widened by repeating the top
                // three: 21 becomes 168 | 5 = 173, and 31 becomes 255.
                const unsigned b5 = v & 31;
                EXPECT_EQ(p[0], (b5 << 3 | b5 >> 2)) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(shades, 3u) << "both squares of the checkerboard";

    const std::pair<std::vector<std::string>, std::string> usage_errors[] = {
        {{"--key"}, "--key needs a colour"},
        {{"--key", "FF00F"}, "--key FF00F: give the colour as RRGGBB (FF00FF) or as its RGB565 value (F81F)"},
        {{"--key", "GG00FF"}, "--key GG00FF: give the colour as RRGGBB (FF00FF) or as its RGB565 value (F81F)"},
    };
    for (const auto& [args, message] : usage_errors) {
        const testkit::ProcessResult result = inspect(args);
        EXPECT_EQ(result.status, 2) << args.back();
        EXPECT_EQ(result.err, "bmp565-inspect: " + message + "; try bmp565-inspect --help" + kEol);
    }
}

}  // namespace
}  // namespace bmp565
