#include "bmp_reader/source_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifdef __linux__
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "bmp_writer.h"
#include "format/device_files.h"
#include "run/pictures_ahead.h"
#include "support/reference_bmp.h"
#include "support/scratch.h"

namespace bmp565 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Values = std::vector<std::uint16_t>;
using testkit::Bgr;
using testkit::BmpPicture;
using testkit::test_palette;

// Collects a walk's rows as RGB565 values.
struct CollectingSink {
    Bytes bytes;
    std::size_t rows = 0;
    std::uint8_t* reserve(std::size_t count)
    {
        bytes.resize(bytes.size() + 2 * count, 0xCC);
        return bytes.data() + bytes.size() - 2 * count;
    }
    void commit(std::size_t) { ++rows; }
    bool stopped() const { return false; }
    Values values() const
    {
        Values v;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            v.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
        return v;
    }
};

Values rgb565_of(const std::vector<Bgr>& pixels)
{
    Values v;
    for (const Bgr& p : pixels) v.push_back(rgb565(p.b, p.g, p.r));
    return v;
}

class SourceBitmapTest : public ::testing::Test {
protected:
    std::string put(const Bytes& bytes)
    {
        const std::string path = (dir_.path() / ("source" + std::to_string(count_++) + ".bmp")).string();
        testkit::write_file(path, bytes);
        return path;
    }

    BitmapStatus open(const Bytes& bytes, SourceBitmap& source) { return source.open(put(bytes)); }

    // Opens and walks the bytes as a source; the pixels in walk order.
    Values walk(const Bytes& bytes)
    {
        SourceBitmap source;
        const BitmapStatus opened = open(bytes, source);
        EXPECT_TRUE(opened.ok()) << opened.message;
        CollectingSink sink;
        const BitmapStatus status = source.walk_pixels(sink);
        EXPECT_TRUE(status.ok()) << status.message;
        EXPECT_EQ(sink.rows, source.width() == 0 ? 0 : source.height());
        return sink.values();
    }

    testkit::ScratchDir dir_;
    int count_ = 0;
};

TEST_F(SourceBitmapTest, WalksTopRowFirstAndSkipsFillBytes)
{
    // Two by two, rows of 6 pixel bytes and 2 fill bytes, bottom row stored first.
    BmpPicture picture;
    picture.width = 2;
    picture.height = 2;
    Bytes file = testkit::make_bmp(picture);
    const std::uint8_t stored[] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    std::copy(std::begin(stored), std::end(stored), file.begin() + 54);
    EXPECT_EQ(walk(file), (Values{rgb565(7, 8, 9), rgb565(10, 11, 12), rgb565(1, 2, 3), rgb565(4, 5, 6)}));
}

TEST_F(SourceBitmapTest, EveryFillCountLayoutAndHeaderSizeOf24BitPictures)
{
    struct Case {
        std::uint32_t width, height, stride;
        bool top_down;
        std::uint32_t info_size, gap;
    };
    const Case cases[] = {
        {1, 3, 4, false, 40, 0},     {2, 3, 8, false, 40, 0},  {3, 3, 12, false, 40, 0},  {4, 3, 12, false, 40, 0},
        {5, 3, 16, false, 40, 0},    {5, 4, 16, true, 40, 0},  {7, 5, 24, false, 108, 0}, {7, 5, 24, true, 124, 0},
        {6, 2, 20, false, 40, 1024},  // an unused palette
        {1, 1, 4, false, 124, 3},    {3, 2, 12, false, 12, 0}, {3, 2, 12, true, 16, 0},   {5, 2, 16, false, 64, 0},
    };
    for (const Case& c : cases) {
        BmpPicture picture;
        picture.width = c.width;
        picture.height = c.height;
        picture.top_down = c.top_down;
        picture.info_header_size = c.info_size;
        picture.gap = c.gap;
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.top_down ? " top-down" : "") << " header "
                                        << c.info_size << " gap " << c.gap);
        EXPECT_EQ(walk(testkit::make_bmp(picture)), rgb565_of(testkit::picture_pixels(picture)));
        SourceBitmap source;
        ASSERT_TRUE(open(testkit::make_bmp(picture), source).ok());
        EXPECT_EQ(source.width(), c.width);
        EXPECT_EQ(source.height(), c.height);
        EXPECT_EQ(source.format().row_stride, c.stride);
        EXPECT_EQ(source.format().pixel_offset, 14u + c.info_size + c.gap);
    }
}

// The rule for the information header's size: the eight sizes picture
// tools write are read, every other size is refused, whatever the rest of
// the file says; with bit fields as well, whose masks would be read from a
// place that depends on the header's kind.
TEST_F(SourceBitmapTest, OnlyTheHeaderSizesPictureToolsWriteAreRead)
{
    const std::uint32_t known[] = {12, 16, 40, 52, 56, 64, 108, 124};
    const std::uint32_t unknown[] = {0, 11, 20, 39, 41, 48, 51, 53, 57, 60, 75, 92, 100, 120, 128, 1000, 0xFFFFFFFF};
    const std::string rule = "not one of the known sizes (12, 16, 40, 52, 56, 64, 108, 124)";
    for (const bool fields : {false, true}) {
        BmpPicture picture;
        picture.width = 3;
        picture.height = 2;
        if (fields) {
            picture.bits = 16;
            picture.compression = 3;
            picture.masks = {0xF800, 0x07E0, 0x001F};
        }
        for (const std::uint32_t size : known) {
            if (fields && (size < 40 || size == 64)) continue;  // no bit fields in OS/2 headers
            SCOPED_TRACE(testing::Message() << "header " << size << (fields ? " bit fields" : ""));
            picture.info_header_size = size;
            const Bytes file = testkit::make_bmp(picture);
            SourceBitmap source;
            ASSERT_TRUE(open(file, source).ok());
            EXPECT_EQ(source.format().info_size, size);
            EXPECT_EQ(walk(file), testkit::reference_decode(file).pixels);
            EXPECT_TRUE(testkit::reference_decode(file).accepted);
        }
        for (const std::uint32_t size : unknown) {
            SCOPED_TRACE(testing::Message() << "header " << size << (fields ? " bit fields" : ""));
            picture.info_header_size = size < 1000 ? size : 40;
            Bytes file = testkit::make_bmp(picture);
            testkit::put_le(file, testkit::field::info_size, size, 4);
            SourceBitmap source;
            const BitmapStatus status = open(file, source);
            EXPECT_EQ(status.error, BitmapError::bad_header_size) << status.message;
            EXPECT_EQ(status.message, "information header is " + std::to_string(size) + " bytes, " + rule);
            EXPECT_FALSE(testkit::reference_decode(file).accepted);
        }
    }
}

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

TEST_F(SourceBitmapTest, RleCodes)
{
    // 5 x 3 pictures with a palette of 4 colours; expected rows are palette
    // indexes, top row first.
    struct Case {
        const char* what;
        bool rle4;
        Bytes codes;
        std::vector<std::uint32_t> top_down_indexes;
    };
    const Case cases[] = {
        {"runs and ends of row",
         false,
         {5, 1, 0, 0, 2, 2, 3, 3, 0, 0, 1, 3, 4, 2, 0, 1},
         {3, 2, 2, 2, 2, 2, 2, 3, 3, 3, 1, 1, 1, 1, 1}},
        {"a run that starts past the width is dropped, whatever its index",
         false,
         {5, 1, 2, 9, 0, 0, 5, 2, 0, 0, 5, 3, 0, 1},
         {3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1}},
        {"pixels a run paints more than one past the width are dropped, and a run after them, whatever its index",
         false,
         {7, 1, 3, 9, 0, 0, 5, 2, 0, 0, 5, 3, 0, 1},
         {3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1}},
        {"a run past the width is dropped, not wrapped",
         false,
         {9, 2, 0, 0, 255, 3, 0, 0, 5, 1, 0, 1},
         {1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2}},
        {"literals, odd ones padded to an even length",
         false,
         {0, 3, 1, 2, 3, 0, 2, 1, 0, 0, 0, 5, 3, 2, 1, 0, 3, 0, 0, 0, 0, 4, 1, 1, 2, 2, 0, 1},
         {1, 1, 2, 2, 0, 3, 2, 1, 0, 3, 1, 2, 3, 1, 1}},
        {"a move right and up leaves entry 0",
         false,
         {1, 1, 0, 2, 2, 1, 1, 2, 0, 0, 0, 2, 4, 0, 1, 3, 0, 1},
         {0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0}},
        {"a move up past the top ends the picture",
         false,
         {5, 3, 0, 2, 0, 9, 5, 1},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3}},
        {"early end of picture, no codes after", false, {2, 2, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0}},
        {"end of data after the last row",
         false,
         {5, 1, 0, 0, 5, 2, 0, 0, 5, 3, 0, 0},
         {3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1}},
        {"RLE4 runs alternate high and low nibbles",
         true,
         {5, 0x12, 0, 0, 3, 0x33, 2, 0x01, 0, 0, 4, 0x20, 0, 1},
         {2, 0, 2, 0, 0, 3, 3, 3, 0, 1, 1, 2, 1, 2, 1}},
        {"RLE4 literals, two per byte, padded",
         true,
         {0, 5, 0x12, 0x30, 0x10, 0, 0, 0, 0, 3, 0x23, 0x10, 0, 0, 0, 4, 0x33, 0x22, 0, 1},
         {3, 3, 2, 2, 0, 2, 3, 1, 0, 0, 1, 2, 3, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpPicture picture;
        picture.width = 5;
        picture.height = 3;
        picture.bits = c.rle4 ? 4 : 8;
        picture.compression = c.rle4 ? 2 : 1;
        picture.palette = test_palette(4);
        picture.rle = c.codes;
        Values expected;
        for (const std::uint32_t index : c.top_down_indexes)
            expected.push_back(rgb565(picture.palette[index].b, picture.palette[index].g, picture.palette[index].r));
        const Bytes file = testkit::make_bmp(picture);
        EXPECT_EQ(walk(file), expected);
        const testkit::ReferencePicture reference = testkit::reference_decode(file);
        EXPECT_TRUE(reference.accepted) << reference.why;
        EXPECT_EQ(reference.pixels, expected) << "the reference decoder disagrees";
    }
}

TEST_F(SourceBitmapTest, RefusesDamagedAndUnsupportedFiles)
{
    BmpPicture good;  // 5 x 4, 24 bits: 54 + 4 * 16 = 118 bytes
    good.width = 5;
    good.height = 4;
    BmpPicture indexed = good;
    indexed.bits = 8;
    indexed.palette = test_palette(256);
    indexed.value = [](std::uint32_t x, std::uint32_t) { return x; };
    BmpPicture short_palette = indexed;
    short_palette.palette = test_palette(4);
    // Every index inside the palette but pixel 2 of the bottom row (stored
    // first); then also row 1.
    BmpPicture bad_bottom = short_palette;
    bad_bottom.value = [](std::uint32_t x, std::uint32_t y) { return y == 3 && x == 2 ? 5 : x % 4; };
    BmpPicture bad_bottom_top_down = bad_bottom;
    bad_bottom_top_down.top_down = true;
    BmpPicture bad_two_rows = short_palette;
    bad_two_rows.value = [](std::uint32_t x, std::uint32_t y) {
        return (y == 3 && x == 2) || (y == 1 && x == 3) ? 6 : x % 4;
    };
    // At 4 and 2 bits a row of 5 has whole bytes and a part of one: a bad
    // index in either.
    BmpPicture bad_nibble = short_palette;
    bad_nibble.bits = 4;
    bad_nibble.value = [](std::uint32_t x, std::uint32_t y) { return y == 2 && x == 4 ? 9 : x % 4; };
    BmpPicture bad_low_nibble = bad_nibble;
    bad_low_nibble.value = [](std::uint32_t x, std::uint32_t y) { return y == 0 && x == 1 ? 7 : x % 4; };
    BmpPicture bad_two_bits = short_palette;
    bad_two_bits.bits = 2;
    bad_two_bits.palette = test_palette(3);
    bad_two_bits.value = [](std::uint32_t x, std::uint32_t y) { return y == 3 && x == 2 ? 3 : x % 3; };
    BmpPicture fields = good;
    fields.bits = 16;
    fields.compression = 3;
    fields.masks = {0xF800, 0x07E0, 0x001F};
    BmpPicture alpha_fields = fields;
    alpha_fields.compression = 6;
    alpha_fields.masks.push_back(0);  // four masks after the 40-byte header: the headers end at byte 70
    BmpPicture os2 = good;
    os2.info_header_size = 64;
    BmpPicture rle = good;
    rle.bits = 8;
    rle.compression = 1;
    rle.palette = test_palette(3);
    rle.rle = {5, 1, 0, 0, 5, 2, 0, 0, 5, 0, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1};
    BmpPicture rle4 = rle;
    rle4.bits = 4;
    rle4.compression = 2;
    rle4.rle = {5, 0x12, 0, 0, 5, 0x21, 0, 0, 5, 0x11, 0, 1};

    struct Case {
        const char* what;
        const BmpPicture* picture;
        std::size_t at;  // field to damage
        std::uint64_t value;
        std::size_t size;  // bytes of the field; 0: cut the file to `at` bytes instead
        BitmapError error;
        std::string message;
    };
    namespace field = testkit::field;
    const std::size_t rle_data = testkit::pixel_offset(rle);
    const std::size_t rle4_data = testkit::pixel_offset(rle4);
    const Case cases[] = {
        {"signature", &good, field::signature, 'B' | 'A' << 8, 2, BitmapError::not_bmp, "no \"BM\" signature"},
        {"header size 20", &good, field::info_size, 20, 4, BitmapError::bad_header_size,
         "information header is 20 bytes, not one of the known sizes"},
        {"planes", &good, field::planes, 2, 2, BitmapError::bad_planes, "planes is 2, must be 1"},
        {"64 bits", &good, field::bits, 64, 2, BitmapError::unsupported_depth,
         "64 bits per pixel, which is not supported"},
        {"0 bits", &good, field::bits, 0, 2, BitmapError::unsupported_depth, "0 bits per pixel"},
        {"JPEG", &good, field::compression, 4, 4, BitmapError::unsupported_compression, "holds a JPEG picture"},
        {"PNG", &good, field::compression, 5, 4, BitmapError::unsupported_compression, "holds a PNG picture"},
        {"CMYK", &good, field::compression, 11, 4, BitmapError::unsupported_compression,
         "compression method 11 is not supported"},
        {"OS/2 Huffman 1D", &os2, field::compression, 3, 4, BitmapError::unsupported_compression,
         "compressed with OS/2 Huffman 1D (method 3), which is not supported"},
        {"OS/2 RLE24", &os2, field::compression, 4, 4, BitmapError::unsupported_compression,
         "compressed with OS/2 RLE24 (method 4), which is not supported"},
        {"RLE in an OS/2 2.x header", &os2, field::compression, 1, 4, BitmapError::unsupported_compression,
         "in an OS/2 2.x header, which is not supported"},
        {"RLE8 on 24 bits", &good, field::compression, 1, 4, BitmapError::bad_compression,
         "RLE8 compression (method 1) with 24 bits per pixel, not 8"},
        {"RLE4 on 8 bits", &indexed, field::compression, 2, 4, BitmapError::bad_compression, "not 4"},
        {"bit fields on 24 bits", &good, field::compression, 3, 4, BitmapError::bad_compression,
         "bit fields (method 3) with 24 bits per pixel, not 16 or 32"},
        {"bit fields on 8 bits", &indexed, field::compression, 6, 4, BitmapError::bad_compression, "not 16 or 32"},
        {"negative width", &good, field::width, 0xFFFFFFFB, 4, BitmapError::bad_width, "width -5 is outside"},
        {"width high half", &good, field::width, 0x00010001, 4, BitmapError::bad_width, "width 65537 is outside"},
        {"height high half", &good, field::height, 0x00010004, 4, BitmapError::bad_height, "height 65540"},
        {"most negative height", &good, field::height, 0x80000000, 4, BitmapError::bad_height, "height -2147483648"},
        {"top-down RLE", &rle, field::height, 0xFFFFFFFC, 4, BitmapError::rle_top_down, "cannot be stored top-down"},
        {"pixels inside headers", &good, field::pixel_offset, 40, 4, BitmapError::pixels_inside_headers,
         "pixel data starts at byte 40, inside the headers, which end at byte 54"},
        {"pixels over the masks", &fields, field::pixel_offset, 60, 4, BitmapError::pixels_inside_headers,
         "which end at byte 66"},
        {"pixels over the fourth mask", &alpha_fields, field::pixel_offset, 66, 4, BitmapError::pixels_inside_headers,
         "pixel data starts at byte 66, inside the headers, which end at byte 70"},
        {"huge header size", &good, field::info_size, 0xFFFFFFFF, 4, BitmapError::bad_header_size,
         "information header is 4294967295 bytes"},
        {"pixels start late", &good, field::pixel_offset, 55, 4, BitmapError::pixels_cut_short,
         "pixel data is cut short: 119 bytes needed, 118 present"},
        {"too many rows", &good, field::height, 5, 4, BitmapError::pixels_cut_short, "134 bytes needed, 118 present"},
        {"palette over the pixels", &indexed, field::pixel_offset, 54 + 1000, 4, BitmapError::palette_outside,
         "palette of 256 colours ends at byte 1078, past the start of the pixel data at byte 1054"},
        {"palette past the end", &short_palette, field::colours_used, 0, 4, BitmapError::palette_outside,
         "palette of 256 colours ends at byte 1078, past the end of the file"},
        {"index outside a short palette", &short_palette, 0, 0, 0, BitmapError::index_outside_palette,
         "pixel 4 of row 0 from the top has colour index 4, outside the palette of 4 colours"},
        {"index outside a short palette in the bottom row only", &bad_bottom, 0, 0, 0,
         BitmapError::index_outside_palette,
         "pixel 2 of row 3 from the top has colour index 5, outside the palette of 4 colours"},
        {"the same, stored top-down", &bad_bottom_top_down, 0, 0, 0, BitmapError::index_outside_palette,
         "pixel 2 of row 3 from the top has colour index 5, outside the palette of 4 colours"},
        {"bad indexes in two rows: the topmost is named", &bad_two_rows, 0, 0, 0, BitmapError::index_outside_palette,
         "pixel 3 of row 1 from the top has colour index 6"},
        {"4 bits: in the last, partly used byte of a row", &bad_nibble, 0, 0, 0, BitmapError::index_outside_palette,
         "pixel 4 of row 2 from the top has colour index 9, outside the palette of 4 colours"},
        {"4 bits: a low nibble", &bad_low_nibble, 0, 0, 0, BitmapError::index_outside_palette,
         "pixel 1 of row 0 from the top has colour index 7"},
        {"2 bits", &bad_two_bits, 0, 0, 0, BitmapError::index_outside_palette,
         "pixel 2 of row 3 from the top has colour index 3, outside the palette of 3 colours"},
        {"mask not one run", &fields, field::masks, 0xF0F0, 4, BitmapError::bad_masks,
         "red mask 0x0000F0F0 is not one run of set bits"},
        {"mask beyond the pixel", &fields, field::masks + 8, 0x1F0000, 4, BitmapError::bad_masks,
         "blue mask 0x001F0000 has bits beyond the 16 of a pixel"},
        {"mask one bit beyond the pixel", &fields, field::masks + 8, 0x10000, 4, BitmapError::bad_masks,
         "blue mask 0x00010000 has bits beyond the 16 of a pixel"},
        {"masks overlap", &fields, field::masks + 4, 0x0FE0, 4, BitmapError::bad_masks,
         "red mask 0x0000F800 and green mask 0x00000FE0 overlap"},
        {"RLE cut in a run", &rle, rle_data + 5, 0, 0, BitmapError::rle_cut_short,
         "RLE data is cut short at byte " + std::to_string(rle_data + 4)},
        {"RLE cut in a literal", &rle, rle_data + 13, 0, 0, BitmapError::rle_cut_short, "in row 0 from the top"},
        {"RLE without end codes", &rle, rle_data + 12, 0, 0, BitmapError::rle_cut_short,
         "before the end of the picture"},
        {"RLE index outside the palette", &rle, rle_data + 5, 7, 1, BitmapError::index_outside_palette,
         "pixel 0 of row 2 from the top has colour index 7, outside the palette of 3 colours"},
        {"RLE4 run with its second nibble outside the palette", &rle4, rle4_data + 1, 0x17, 1,
         BitmapError::index_outside_palette,
         "pixel 1 of row 3 from the top has colour index 7, outside the palette of 3 colours"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = testkit::make_bmp(*c.picture);
        if (c.size == 0 && c.at > 0)
            bytes.resize(c.at);
        else if (c.size > 0)
            testkit::put_le(bytes, c.at, c.value, c.size);
        if (c.picture == &short_palette && c.size == 0) bytes[testkit::pixel_offset(short_palette) + 3 * 4 + 4] = 4;
        SourceBitmap source;
        const BitmapStatus status = open(bytes, source);
        EXPECT_EQ(status.error, c.error) << status.message;
        EXPECT_NE(status.message.find(c.message), std::string::npos) << status.message;
        EXPECT_FALSE(testkit::reference_decode(bytes).accepted) << "the reference decoder takes it";
    }

    const std::pair<std::size_t, const char*> cuts[] = {
        {0, "54 bytes needed, 0 present"},
        {2, "54 bytes needed, 2 present"},
        {53, "54 bytes needed, 53 present"},
    };
    const Bytes whole = testkit::make_bmp(good);
    for (const auto& [length, message] : cuts) {
        SourceBitmap source;
        const BitmapStatus status = open(Bytes(whole.begin(), whole.begin() + long(length)), source);
        EXPECT_EQ(status.error, BitmapError::too_short) << length;
        EXPECT_NE(status.message.find(message), std::string::npos) << status.message;
    }
    BmpPicture core = good;
    core.info_header_size = 12;
    const Bytes core_file = testkit::make_bmp(core);
    SourceBitmap source;
    const BitmapStatus status = open(Bytes(core_file.begin(), core_file.begin() + 25), source);
    EXPECT_EQ(status.message, "file is too short for a BMP header: 26 bytes needed, 25 present");
}

TEST_F(SourceBitmapTest, PicturesLargerThanTheStreamBufferWalkInOrder)
{
    // Several buffer refills in each direction; the widest rows the format allows.
    struct Case {
        std::uint32_t width, height;
        std::uint16_t bits;
    };
    const Case cases[] = {{701, 263, 24}, {65535, 3, 24}, {1500, 400, 8}, {65535, 3, 32}, {40000, 9, 16}};
    for (const Case& c : cases) {
        for (const bool top_down : {false, true}) {
            BmpPicture picture;
            picture.width = c.width;
            picture.height = c.height;
            picture.top_down = top_down;
            picture.bits = c.bits;
            if (c.bits == 8) picture.palette = test_palette(256);
            SCOPED_TRACE(testing::Message()
                         << c.width << "x" << c.height << " " << c.bits << " bits" << (top_down ? " top-down" : ""));
            const Bytes file = testkit::make_bmp(picture);
            const Values walked = walk(file);
            const testkit::ReferencePicture reference = testkit::reference_decode(file);
            ASSERT_TRUE(reference.accepted);
            EXPECT_TRUE(walked == reference.pixels);
        }
    }
}

TEST_F(SourceBitmapTest, RowsWiderThanHalfTheBufferAreReadOnce)
{
    for (const std::uint16_t bits : {std::uint16_t{24}, std::uint16_t{32}}) {
        for (const bool top_down : {false, true}) {
            BmpPicture picture;
            picture.width = 65535;
            picture.height = 20;
            picture.bits = bits;
            picture.top_down = top_down;
            const Bytes file = testkit::make_bmp(picture);
            SourceBitmap source;
            ASSERT_TRUE(open(file, source).ok());
            CollectingSink sink;
            ASSERT_TRUE(source.walk_pixels(sink).ok());
            // The header once more, and nothing of the pixels twice.
            EXPECT_LE(source.bytes_read(), file.size() + kBitmapHeaderBytes) << bits << " bits, top-down " << top_down;
        }
    }
}

TEST_F(SourceBitmapTest, LargeRlePictureWalksInOrder)
{
    // 3000 x 700 in runs of 7 and literals of 5: codes far beyond one buffer.
    BmpPicture picture;
    picture.width = 3000;
    picture.height = 700;
    picture.bits = 8;
    picture.compression = 1;
    picture.palette = test_palette(256);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; x += 12) {
            picture.rle.insert(picture.rle.end(), {7, static_cast<std::uint8_t>(x + y), 0, 5});
            for (std::uint32_t i = 0; i < 5; ++i) picture.rle.push_back(static_cast<std::uint8_t>(x * 3 + y * 7 + i));
            picture.rle.push_back(0);
        }
        picture.rle.insert(picture.rle.end(), {0, 0});
    }
    picture.rle.insert(picture.rle.end(), {0, 1});
    const Bytes file = testkit::make_bmp(picture);
    const testkit::ReferencePicture reference = testkit::reference_decode(file);
    ASSERT_TRUE(reference.accepted);
    EXPECT_TRUE(walk(file) == reference.pixels);
}

TEST_F(SourceBitmapTest, RleRunsAndLiteralsOfEveryLengthEndWhereTheyShould)
{
    // A 29-pixel row per case: a run of 1 to 20 pixels, a literal of 3 to 13,
    // and a last run that reaches the row's end, stops 1 to 7 pixels short
    // of it (the rest is entry 0) or runs past it; in RLE8 and RLE4.
    for (const bool rle4 : {false, true}) {
        BmpPicture picture;
        picture.width = 29;
        picture.bits = rle4 ? 4 : 8;
        picture.compression = rle4 ? 2 : 1;
        picture.palette = test_palette(16);
        std::uint32_t rows = 0;
        for (std::uint32_t first = 1; first <= 20; ++first) {
            for (std::uint32_t literal = 3; literal <= 13; literal += 5) {
                for (std::uint32_t short_by = 0; short_by <= 8; ++short_by) {
                    const auto colour = static_cast<std::uint8_t>(rle4 ? (first % 16) << 4 | rows % 16 : first % 16);
                    picture.rle.insert(picture.rle.end(), {static_cast<std::uint8_t>(first), colour, 0,
                                                           static_cast<std::uint8_t>(literal)});
                    const std::uint32_t bytes = rle4 ? (literal + 1) / 2 : literal;
                    for (std::uint32_t i = 0; i < bytes; ++i)
                        picture.rle.push_back(static_cast<std::uint8_t>(rle4 ? (i * 5 + rows) % 256 : (i + rows) % 16));
                    if (bytes % 2 == 1) picture.rle.push_back(0);
                    // short_by 8 runs 3 pixels past the row's end instead.
                    const std::uint32_t used = first + literal;
                    const std::uint32_t last =
                        short_by == 8 ? 29 + 3 - std::min(used, 29u) : 29 - std::min(used + short_by, 29u);
                    if (last > 0) picture.rle.insert(picture.rle.end(), {static_cast<std::uint8_t>(last), colour});
                    picture.rle.insert(picture.rle.end(), {0, 0});
                    ++rows;
                }
            }
        }
        picture.rle.insert(picture.rle.end(), {0, 1});
        picture.height = rows;
        const Bytes file = testkit::make_bmp(picture);
        const testkit::ReferencePicture reference = testkit::reference_decode(file);
        ASSERT_TRUE(reference.accepted) << reference.why;
        EXPECT_TRUE(walk(file) == reference.pixels) << (rle4 ? "RLE4" : "RLE8");
    }
}

TEST_F(SourceBitmapTest, RandomRleCodesPaintAsTheReferenceDecoderDoes)
{
    // Codes of every kind at random (a fixed seed): runs and literals of any
    // length, some past the row's end, moves right and up, ends of row and
    // of picture anywhere; widths 1 to 40, so that the eight-pixel stores
    // meet every distance to the row's end, after gaps left by moves too.
    std::mt19937 random(565);
    const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255)); };
    for (int i = 0; i < 400; ++i) {
        const bool rle4 = i % 2 == 1;
        BmpPicture picture;
        picture.width = 1 + below(40);
        picture.height = 1 + below(6);
        picture.bits = rle4 ? 4 : 8;
        picture.compression = rle4 ? 2 : 1;
        picture.palette = test_palette(rle4 ? 16 : 256);  // every index names a colour
        const std::uint32_t codes = below(12 * picture.height);
        for (std::uint32_t k = 0; k < codes; ++k) {
            const std::uint32_t kind = below(10);
            if (kind < 5) {
                picture.rle.insert(picture.rle.end(), {byte(1 + below(picture.width + 8)), byte(below(256))});
            } else if (kind < 8) {
                const std::uint8_t n = byte(3 + below(picture.width + 6));
                const std::uint32_t bytes = rle4 ? (n + 1u) / 2 : n;
                picture.rle.insert(picture.rle.end(), {0, n});
                for (std::uint32_t b = 0; b < bytes; ++b) picture.rle.push_back(byte(below(256)));
                if (bytes % 2 == 1) picture.rle.push_back(0);
            } else if (kind == 8) {
                picture.rle.insert(picture.rle.end(), {0, 2, byte(below(picture.width + 2)), byte(below(2))});
            } else {
                picture.rle.insert(picture.rle.end(), {0, 0});
            }
        }
        picture.rle.insert(picture.rle.end(), {0, 1});
        const Bytes file = testkit::make_bmp(picture);
        const testkit::ReferencePicture reference = testkit::reference_decode(file);
        ASSERT_TRUE(reference.accepted) << "picture " << i << ": " << reference.why;
        EXPECT_TRUE(walk(file) == reference.pixels)
            << "picture " << i << (rle4 ? ", RLE4 " : ", RLE8 ") << picture.width << " x " << picture.height;
    }
}

TEST_F(SourceBitmapTest, ZeroWidthOrHeightHandsOnNoPixel)
{
    for (const auto& [width, height] : {std::pair{0u, 5u}, std::pair{5u, 0u}, std::pair{0u, 0u}}) {
        BmpPicture picture;
        picture.width = width;
        picture.height = height;
        SourceBitmap source;
        ASSERT_TRUE(open(testkit::make_bmp(picture), source).ok());
        EXPECT_EQ(source.width(), width);
        EXPECT_EQ(source.height(), height);
        CollectingSink sink;
        EXPECT_TRUE(source.walk_pixels(sink).ok());
        EXPECT_EQ(sink.rows, 0u);
    }
}

#ifdef __linux__
// A run counts the pictures ahead through descriptors it then reads them
// ahead and converts them through: each is opened once. What is read is
// what was opened, even when the name is given another file in between.
TEST_F(SourceBitmapTest, APictureCountedAheadIsReadThroughTheDescriptorItWasCountedWith)
{
    const auto picture_of = [](std::uint8_t blue) {
        BmpPicture picture;
        picture.width = 2;
        picture.height = 1;
        Bytes file = testkit::make_bmp(picture);
        for (int i = 0; i < 2; ++i) file[54 + 3 * i] = blue;
        return file;
    };
    const std::filesystem::path folder = dir_.path() / "BMP_FILE";
    std::filesystem::create_directory(folder);
    for (const char* name : {"000.bmp", "001.bmp", "002.bmp"})
        testkit::write_file((folder / name).string(), picture_of(10));
    PicturesAhead ahead;
    EXPECT_EQ(ahead.bytes_from(1, UINT64_MAX, folder.string(), CaseVariants()), 2u * 2 * kBytesPerPixel);
    const int counted = ahead.take(1);
    ASSERT_GE(counted, 0);
    EXPECT_EQ(ahead.take(1), -1);  // taken once
    EXPECT_EQ(ahead.take(0), -1);  // never counted

    const std::string path = (folder / "001.bmp").string();
    testkit::write_file((folder / "new.bmp").string(), picture_of(200));
    std::filesystem::rename(folder / "new.bmp", path);
    SourceBitmap source;
    source.read_ahead(path.c_str(), counted);
    // A second descriptor for a name held already is closed, not leaked.
    const int again = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(again, 0);
    source.read_ahead(path.c_str(), again);
    errno = 0;
    EXPECT_EQ(::fcntl(again, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);

    ASSERT_TRUE(source.open(path).ok());
    CollectingSink sink;
    ASSERT_TRUE(source.walk_pixels(sink).ok());
    EXPECT_EQ(sink.values(), (Values{rgb565(10, 0, 0), rgb565(10, 0, 0)}));
    source.close();
    // Opened again without one held, the name gives the file it has now.
    ASSERT_TRUE(source.open(path).ok());
    CollectingSink now;
    ASSERT_TRUE(source.walk_pixels(now).ok());
    EXPECT_EQ(now.values(), (Values{rgb565(200, 0, 0), rgb565(200, 0, 0)}));
}
#endif

TEST_F(SourceBitmapTest, MissingFileIsTheEndOfTheSeriesNotAFault)
{
    SourceBitmap source;
    EXPECT_EQ(source.open((dir_.path() / "absent.bmp").string()).error, BitmapError::missing);
    EXPECT_EQ(source.open((dir_.path() / "no folder" / "absent.bmp").string()).error, BitmapError::missing);
}

TEST_F(SourceBitmapTest, FileCutShortOrChangedAfterItWasCheckedFailsTheWalk)
{
    // Pictures larger than the stream's buffer, so the walk must read again
    // after the check. The reader has just walked a picture of the same
    // kind and size, so its buffer holds rows that must never come out.
    BmpPicture flat;
    flat.width = 300;
    flat.height = 1000;
    BmpPicture flat_top_down = flat;
    flat_top_down.top_down = true;
    BmpPicture rle;
    rle.width = 300;
    rle.height = 2000;
    rle.bits = 8;
    rle.compression = 1;
    rle.palette = test_palette(2);
    for (std::uint32_t y = 0; y < rle.height; ++y) {
        for (std::uint32_t x = 0; x < rle.width; x += 2) rle.rle.insert(rle.rle.end(), {2, 1});
        rle.rle.insert(rle.rle.end(), {0, 0});
    }
    struct Case {
        const char* what;
        const BmpPicture* picture;
        std::int64_t cut;  // bytes left: from the pixel data's start, or (negative) from the end
        // Not cut but overwritten there, the size kept: an end of row in
        // place of a run, so that the row's codes end early.
        bool overwritten = false;
    };
    const std::int64_t head = static_cast<std::int64_t>(InputFile::kBufferSize);
    const Case cases[] = {
        {"bottom-up, cut far below the first refill", &flat, 9000},
        // the walk's first refill reads the file's last 261900 bytes
        {"bottom-up, cut inside the first refill", &flat, -100},
        // the file's first 256 KiB are read with the headers; the walk's first refill follows them
        {"top-down, cut inside the first refill", &flat_top_down, head + 1000 - 54},
        {"RLE, cut far below the first refill", &rle, 9000},
        // the check read the codes to the end and holds their last 256 KiB at
        // most; the walk's first refill reads the 256 KiB below them
        {"RLE, cut inside the first refill", &rle, -(head + 1000)},
        {"RLE, overwritten between the first 256 KiB and the first refill", &rle, 300000, true},
    };
    SourceBitmap source;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpPicture before = *c.picture;
        before.value = [](std::uint32_t x, std::uint32_t y) { return (x + y) % 2; };
        before.pixel = [](std::uint32_t x, std::uint32_t) { return Bgr{9, static_cast<std::uint8_t>(x), 200}; };
        for (std::uint8_t& code : before.rle) code = code == 1 ? 0 : code;
        ASSERT_TRUE(source.open(put(testkit::make_bmp(before))).ok());
        CollectingSink walked;
        ASSERT_TRUE(source.walk_pixels(walked).ok());

        const Bytes file = testkit::make_bmp(*c.picture);
        const std::string path = put(file);
        ASSERT_TRUE(source.open(path).ok());
        const std::uint64_t left =
            c.cut >= 0 ? testkit::pixel_offset(*c.picture) + std::uint64_t(c.cut) : file.size() - std::uint64_t(-c.cut);
        if (c.overwritten) {
            std::fstream file_again(path, std::ios::in | std::ios::out | std::ios::binary);
            file_again.seekp(static_cast<std::streamoff>(left));
            file_again.write("\0\0", 2);
        } else {
            std::filesystem::resize_file(path, left);
        }
        CollectingSink sink;
        const BitmapStatus status = source.walk_pixels(sink);
        EXPECT_EQ(status.error, BitmapError::cannot_read);
        EXPECT_EQ(status.message,
                  c.overwritten ? "file changed while it was read" : "file was cut short while it was read");
        EXPECT_LT(sink.rows, c.picture->height);
        // The rows handed out before the cut are the picture's own.
        const Values expected = testkit::reference_decode(file).pixels;
        const Values got = sink.values();
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + long(sink.rows * c.picture->width), expected.begin()));
    }
}

TEST_F(SourceBitmapTest, NoByteIsReadTwiceAWalk)
{
    // Every uncompressed kind, rows narrow and as wide as the format allows,
    // in pictures that fit the stream's buffer and pictures far larger. One
    // reader for all, as a run has.
    struct Case {
        std::uint32_t width, height;
        std::uint16_t bits;
        std::size_t palette;  // entries; fewer than 2^bits: every index is checked first
        std::uint32_t info_size;
    };
    const Case cases[] = {
        {7, 3, 24, 0, 40},       {480, 272, 24, 0, 40},   {700, 300, 24, 0, 40},  {65535, 5, 24, 0, 124},
        {65535, 20, 32, 0, 40},  {1000, 300, 32, 0, 40},  {40000, 9, 16, 0, 40},  {1500, 400, 16, 0, 56},
        {1500, 400, 8, 256, 40}, {1500, 400, 8, 256, 12}, {3000, 1500, 1, 2, 40}, {3000, 500, 4, 16, 40},
        {65535, 40, 8, 256, 40}, {1500, 400, 8, 200, 40}, {65535, 80, 1, 1, 40},  {480, 272, 8, 200, 40},
    };
    SourceBitmap source;
    for (const Case& c : cases) {
        for (const bool top_down : {false, true}) {
            BmpPicture picture;
            picture.width = c.width;
            picture.height = c.height;
            picture.top_down = top_down;
            picture.bits = c.bits;
            picture.info_header_size = c.info_size;
            if (c.bits == 16) {
                picture.compression = 3;
                picture.masks = {0xF800, 0x07E0, 0x001F};
            }
            picture.palette = test_palette(c.palette);
            const std::size_t colours = c.palette;
            if (colours > 0)
                picture.value = [colours](std::uint32_t x, std::uint32_t y) {
                    return static_cast<std::uint32_t>((x * 7 + y) % colours);
                };
            const Bytes file = testkit::make_bmp(picture);
            SCOPED_TRACE(testing::Message()
                         << c.width << "x" << c.height << " " << c.bits << " bits, " << c.palette << " colours"
                         << (top_down ? ", top-down" : "") << ": " << file.size() << " bytes");
            ASSERT_TRUE(source.open(put(file)).ok());
            CollectingSink sink;
            ASSERT_TRUE(source.walk_pixels(sink).ok());
            const testkit::ReferencePicture reference = testkit::reference_decode(file);
            ASSERT_TRUE(reference.accepted);
            EXPECT_TRUE(sink.values() == reference.pixels);
            const std::uint64_t pixel_array = file.size() - testkit::pixel_offset(picture);
            if (c.palette == 0 || c.palette == std::size_t{1} << c.bits)
                EXPECT_EQ(source.bytes_read(), file.size());
            else  // checked, then walked
                EXPECT_LE(source.bytes_read(), file.size() + pixel_array);
        }
    }
}

}  // namespace
}  // namespace bmp565
