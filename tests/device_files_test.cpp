/*
 * Checks the byte formats of the two device files against values written out by hand: RGB565
 * pixels stored high byte first, and 16-byte table entries stored low byte first. Conversions are
 * tested in both directions, so a change to one side alone shows up as a failed round trip. The
 * last test covers the arithmetic that decides whether a picture still fits below 4 GiB. The tests
 * share no state and touch no files.
 */
#include "format/device_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace bmp565 {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct EncodingCase {
    std::uint8_t b, g, r;
    std::uint8_t high, low;
};

TEST(Rgb565, TruncatesEachComponentAndPutsTheHighByteFirst)
{
    // The last case worked through: red 0x1A >> 3 = 3, green 0x0D >> 2 = 3 and blue 0x0A >> 3 = 1
    // give 3 << 11 | 3 << 5 | 1 = 0x1861.
    const EncodingCase cases[] = {
        {0x00, 0x00, 0xFF, 0xF8, 0x00},                                  // red
        {0x00, 0xFF, 0x00, 0x07, 0xE0},                                  // green
        {0xFF, 0x00, 0x00, 0x00, 0x1F},                                  // blue
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x07, 0x03, 0x07, 0x00, 0x00},  // below one step of each: dropped, not rounded
        {0x08, 0x04, 0x08, 0x08, 0x21},                                  // exactly one step of each
        {0x0A, 0x0D, 0x1A, 0x18, 0x61},                                  // bytes a text-mode stream would touch
    };
    for (const EncodingCase& c : cases) {
        EXPECT_EQ(rgb565_high(c.g, c.r), c.high) << "bgr " << int(c.b) << " " << int(c.g) << " " << int(c.r);
        EXPECT_EQ(rgb565_low(c.b, c.g), c.low) << "bgr " << int(c.b) << " " << int(c.g) << " " << int(c.r);
        EXPECT_EQ(rgb565(c.b, c.g, c.r), c.high << 8 | c.low);
    }
}

TEST(Rgb565, WideningRepeatsTheTopBitsAndRoundTrips)
{
    struct Case {
        std::uint16_t value;
        std::uint8_t b, g, r;
    };
    // In 0x8410 red is 10000 in binary; repeating its top three bits below gives 10000100, or
    // 0x84. Green is 100000 and repeats only two, giving 0x82.
    const Case cases[] = {
        {0xF800, 0x00, 0x00, 0xFF}, {0x07E0, 0x00, 0xFF, 0x00}, {0x001F, 0xFF, 0x00, 0x00},
        {0x0821, 0x08, 0x04, 0x08}, {0x8410, 0x84, 0x82, 0x84}, {0x0000, 0x00, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        const Rgb888 wide = widen_rgb565(c.value);
        EXPECT_EQ(wide.blue, c.b) << std::hex << c.value;
        EXPECT_EQ(wide.green, c.g) << std::hex << c.value;
        EXPECT_EQ(wide.red, c.r) << std::hex << c.value;
    }
    // The counter is wider than 16 bits because a 16-bit one would wrap at 0xFFFF and the loop
    // would not end.
    for (unsigned v = 0; v <= 0xFFFF; ++v) {
        const Rgb888 wide = widen_rgb565(static_cast<std::uint16_t>(v));
        ASSERT_EQ(rgb565(wide.blue, wide.green, wide.red), v);
    }
}

TEST(ImageTableEntry, EncodesLittleEndianWithSixReservedZeros)
{
    struct Case {
        ImageTableEntry entry;
        std::array<std::uint8_t, 16> bytes;
    };
    const Case cases[] = {
        {{0, 20, 10, 0}, {0x00, 0x00, 0x14, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0}},
        {{1, 3, 2, 400}, {0x01, 0x00, 0x03, 0x00, 0x02, 0x00, 0x90, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0}},
        {{999, 65535, 0x1234, 0xFEDCBA98},
         {0xE7, 0x03, 0xFF, 0xFF, 0x34, 0x12, 0x98, 0xBA, 0xDC, 0xFE, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 16> out;
        // Filled with a value other than 0, so the reserved bytes come out as zeros only if encode
        // writes them.
        out.fill(0xAA);
        c.entry.encode(out.data());
        EXPECT_EQ(out, c.bytes);
        EXPECT_EQ(ImageTableEntry::decode(out.data()), c.entry);
        EXPECT_TRUE(ImageTableEntry::reserved_bytes_zero(out.data()));
    }
}

TEST(FitsPixelData, StartAndEndMustBeAddressableWithThirtyTwoBits)
{
    // 2 x 65535 x 32768 is 65,536 bytes short of the limit. One more row adds 131,070 bytes and
    // passes it by 65,534.
    constexpr std::uint64_t limit = std::uint64_t{1} << 32;
    EXPECT_TRUE(fits_pixel_data(0, 65535, 32768));
    EXPECT_FALSE(fits_pixel_data(0, 65535, 32769));
    EXPECT_TRUE(fits_pixel_data(limit - 2, 1, 1));  // ends exactly at 4 GiB
    EXPECT_FALSE(fits_pixel_data(limit - 1, 1, 1));
    EXPECT_TRUE(fits_pixel_data(limit - 1, 0, 7));  // nothing to address past the start
    EXPECT_FALSE(fits_pixel_data(limit, 0, 0));     // the start itself does not fit
    const std::uint64_t big = std::uint64_t{2} * 1000 * 1000;
    EXPECT_TRUE(fits_pixel_data(limit - big, 1000, 1000));
    EXPECT_FALSE(fits_pixel_data(limit - big + 1, 1000, 1000));
}

}  // namespace
}  // namespace bmp565
