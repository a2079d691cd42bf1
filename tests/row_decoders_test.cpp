// The BMP reader: every depth, palettes and bit fields, each channel
// widened to 8 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "support/reference_bmp.h"
#include "support/source_bitmap_fixture.h"

namespace bmp565 {
namespace {

using namespace bitmap_testing;

// The colour a picture made by the writer must come out as, by the rules:
// a palette entry, or each masked channel widened to 8 bits.
std::uint16_t expected_colour(const BmpPicture& p, std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t v = p.value(x, y);
    if (p.bits <= 8) return rgb565(p.palette[v].b, p.palette[v].g, p.palette[v].r);
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (p.bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (!p.masks.empty()) masks[0] = p.masks[0], masks[1] = p.masks[1], masks[2] = p.masks[2];
    std::uint8_t c[3];
    for (int i = 0; i < 3; ++i) {
        unsigned shift = 0, bits = 0;
        while (masks[i] != 0 && (masks[i] >> shift & 1) == 0) ++shift;
        while (shift + bits < 32 && (masks[i] >> (shift + bits) & 1) != 0) ++bits;
        c[i] = testkit::reference_widen((v & masks[i]) >> shift, bits);
    }
    return rgb565(c[2], c[1], c[0]);
}

TEST_F(SourceBitmapTest, EveryDepthAndHeaderKind)
{
    struct Case {
        const char* what;
        std::uint32_t info_size;
        std::uint16_t bits;
        std::uint32_t compression;
        std::vector<std::uint32_t> masks;
        std::size_t palette;  // entries
        bool top_down;
        std::optional<std::uint32_t> colours_used{};  // the field; the palette's size when not given
    };
    const Case cases[] = {
        {"1 bit", 40, 1, 0, {}, 2, false},
        {"1 bit, one colour used", 40, 1, 0, {}, 1, false},
        {"2 bits", 40, 2, 0, {}, 4, false},
        {"4 bits, top-down", 40, 4, 0, {}, 16, true},
        {"4 bits, 5 colours", 124, 4, 0, {}, 5, false},
        // more colours than 4 bits can name: the 16 entries right before the pixels are all of them
        {"4 bits, 300 colours used", 40, 4, 0, {}, 16, false, 300},
        {"8 bits", 40, 8, 0, {}, 256, false},
        {"8 bits, 200 colours", 108, 8, 0, {}, 200, true},
        {"OS/2 1.x, 8 bits, 3-byte entries", 12, 8, 0, {}, 256, false},
        {"OS/2 1.x, 1 bit", 12, 1, 0, {}, 2, false},
        {"OS/2 2.x short header, 4 bits", 16, 4, 0, {}, 16, false},
        {"OS/2 2.x, 8 bits", 64, 8, 0, {}, 256, false},
        {"16 bits 5-5-5 without masks", 40, 16, 0, {}, 0, false},
        {"16 bits 5-6-5 after a 40-byte header", 40, 16, 3, {0xF800, 0x07E0, 0x001F}, 0, false},
        {"16 bits 5-6-5 in a 124-byte header", 124, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, 0, true},
        {"16 bits 5-5-5 bit fields, 52-byte header", 52, 16, 3, {0x7C00, 0x03E0, 0x001F}, 0, false},
        {"16 bits 1-5-5-5 alpha bit fields", 40, 16, 6, {0x7C00, 0x03E0, 0x001F, 0x8000}, 0, false},
        {"16 bits 4-4-4-4", 56, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0, false},
        {"16 bits, odd masks 3-7-6", 40, 16, 3, {0xE000, 0x1FC0, 0x003F}, 0, false},
        {"16 bits, blue zero mask", 40, 16, 3, {0xF800, 0x07E0, 0}, 0, false},
        {"32 bits BGRX", 40, 32, 0, {}, 0, false},
        {"32 bits 8-8-8 bit fields, 108-byte header", 108, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0, false},
        {"32 bits RGBA order", 124, 32, 3, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, 0, true},
        {"32 bits 10-10-10", 40, 32, 3, {0x3FF00000, 0xFFC00, 0x3FF}, 0, false},
        {"32 bits, a 16-bit and a 1-bit channel", 40, 32, 6, {0xFFFF0000, 0x1, 0x0, 0}, 0, false},
        {"16 bits in an OS/2 1.x header", 12, 16, 0, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::uint32_t width : {1u, 7u, 33u}) {
            BmpPicture picture;
            picture.width = width;
            picture.height = 3;
            picture.top_down = c.top_down;
            picture.info_header_size = c.info_size;
            picture.bits = c.bits;
            picture.compression = c.compression;
            picture.masks = c.masks;
            picture.palette = test_palette(c.palette);
            picture.colours_used = c.colours_used;
            const std::size_t colours = c.palette;
            picture.value = [colours](std::uint32_t x, std::uint32_t y) {
                const std::uint32_t v = x * 2654435761u ^ (y + 1) * 40503u;
                return colours > 0 ? v % static_cast<std::uint32_t>(colours) : v;
            };
            Values expected;
            for (std::uint32_t y = 0; y < picture.height; ++y)
                for (std::uint32_t x = 0; x < width; ++x) expected.push_back(expected_colour(picture, x, y));
            EXPECT_EQ(walk(testkit::make_bmp(picture)), expected) << "width " << width;
        }
    }
}

TEST(ChannelWidening, FollowsTheRuleAndKeepsFiveAndSixBitChannelsExact)
{
    struct Case {
        std::uint32_t value;
        unsigned bits;
        std::uint8_t wide;
    };
    const Case cases[] = {
        {0, 0, 0},      {1, 1, 255},    {1, 2, 85},       {2, 2, 170},      {3, 3, 109},           {2, 4, 34},
        {1, 5, 8},      {16, 5, 132},   {1, 6, 4},        {32, 6, 130},     {64, 7, 129},          {200, 8, 200},
        {512, 10, 128}, {511, 10, 127}, {32768, 16, 128}, {32767, 16, 127}, {0xFFFFFFFF, 32, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(widen_channel(c.value, c.bits), c.wide) << c.value << " of " << c.bits << " bits";
        EXPECT_EQ(testkit::reference_widen(c.value, c.bits), c.wide) << c.value << " of " << c.bits << " bits";
    }
    for (unsigned bits = 1; bits <= 16; ++bits)
        for (std::uint32_t v = 0; v < 1u << bits; ++v)
            ASSERT_EQ(widen_channel(v, bits), testkit::reference_widen(v, bits)) << v << " of " << bits << " bits";
    for (std::uint32_t v = 0; v < 32; ++v) EXPECT_EQ(widen_channel(v, 5) >> 3, v);
    for (std::uint32_t v = 0; v < 64; ++v) EXPECT_EQ(widen_channel(v, 6) >> 2, v);
}

}  // namespace
}  // namespace bmp565
