#include "source_bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "support/scratch.h"

namespace bmp565 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testkit::BmpPicture;

class SourceBitmapTest : public ::testing::Test {
protected:
    std::string put(const Bytes& bytes)
    {
        const std::string path = (dir_.path() / ("source" + std::to_string(count_++) + ".bmp")).string();
        testkit::write_file(path, bytes);
        return path;
    }

    // Opens the bytes as a source and walks it; returns the pixels as
    // b, g, r bytes in the order the walk handed them on.
    Bytes walk(const Bytes& bytes, SourceBitmap& source)
    {
        Bytes walked;
        const BitmapStatus opened = source.open(put(bytes));
        EXPECT_TRUE(opened.ok()) << opened.message;
        const BitmapStatus status = source.walk_pixels([&](const std::uint8_t* bgr, std::size_t count) {
            EXPECT_EQ(count, source.width());
            walked.insert(walked.end(), bgr, bgr + 3 * count);
        });
        EXPECT_TRUE(status.ok()) << status.message;
        return walked;
    }

    static Bytes flatten(const std::vector<testkit::Bgr>& pixels)
    {
        Bytes out;
        for (const testkit::Bgr& p : pixels) out.insert(out.end(), {p.b, p.g, p.r});
        return out;
    }

    testkit::ScratchDir dir_;
    int count_ = 0;
};

TEST_F(SourceBitmapTest, WalksTopRowFirstAndSkipsFillBytes)
{
    // Two by two, rows of 6 pixel bytes and 2 fill bytes, bottom row stored first.
    Bytes file = testkit::make_bmp({2, 2});
    const std::uint8_t stored[] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    std::copy(std::begin(stored), std::end(stored), file.begin() + 54);
    SourceBitmap source;
    EXPECT_EQ(walk(file, source), (Bytes{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(source.layout().row_stride, 8u);
}

TEST_F(SourceBitmapTest, EveryFillCountLayoutAndHeaderSize)
{
    struct Case {
        std::uint32_t width, height, stride;
        bool top_down;
        std::uint32_t info_size, gap;
    };
    const Case cases[] = {
        {1, 3, 4, false, 40, 0},   {2, 3, 8, false, 40, 0},  {3, 3, 12, false, 40, 0},
        {4, 3, 12, false, 40, 0},  {5, 3, 16, false, 40, 0}, {5, 4, 16, true, 40, 0},
        {7, 5, 24, false, 108, 0}, {7, 5, 24, true, 124, 0}, {6, 2, 20, false, 40, 1024},  // palette-sized gap
        {1, 1, 4, false, 124, 3},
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
        SourceBitmap source;
        EXPECT_EQ(walk(testkit::make_bmp(picture), source), flatten(testkit::picture_pixels(picture)));
        EXPECT_EQ(source.width(), c.width);
        EXPECT_EQ(source.height(), c.height);
        EXPECT_EQ(source.layout().row_stride, c.stride);
        EXPECT_EQ(source.layout().pixel_offset, 14u + c.info_size + c.gap);
    }
}

TEST_F(SourceBitmapTest, PicturesLargerThanTheStreamBufferWalkInOrder)
{
    // Several buffer refills in each direction; the widest rows the format allows.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{701, 263}, {65535, 3}};
    for (const auto& [width, height] : sizes) {
        for (const bool top_down : {false, true}) {
            BmpPicture picture;
            picture.width = width;
            picture.height = height;
            picture.top_down = top_down;
            SCOPED_TRACE(testing::Message() << width << "x" << height << (top_down ? " top-down" : ""));
            SourceBitmap source;
            EXPECT_EQ(walk(testkit::make_bmp(picture), source), flatten(testkit::picture_pixels(picture)));
        }
    }
}

TEST_F(SourceBitmapTest, ZeroWidthOrHeightHandsOnNoPixel)
{
    for (const auto& [width, height] : {std::pair{0u, 5u}, std::pair{5u, 0u}, std::pair{0u, 0u}}) {
        BmpPicture picture;
        picture.width = width;
        picture.height = height;
        SourceBitmap source;
        ASSERT_TRUE(source.open(put(testkit::make_bmp(picture))).ok());
        EXPECT_EQ(source.width(), width);
        EXPECT_EQ(source.height(), height);
        int calls = 0;
        EXPECT_TRUE(source.walk_pixels([&](const std::uint8_t*, std::size_t) { ++calls; }).ok());
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(SourceBitmapTest, RefusesDamagedHeadersAndShortFiles)
{
    const Bytes good = testkit::make_bmp({5, 4});  // 54 + 4 * 16 = 118 bytes
    struct Case {
        const char* what;
        std::size_t at;
        std::uint64_t value;
        std::size_t size;
        BitmapError error;
        const char* message;
    };
    const Case cases[] = {
        {"signature", testkit::field::signature, 'B' | 'A' << 8, 2, BitmapError::not_bmp, "no \"BM\" signature"},
        {"header size", testkit::field::info_size, 12, 4, BitmapError::header_too_small,
         "information header is 12 bytes, at least 40 needed"},
        {"planes", testkit::field::planes, 2, 2, BitmapError::bad_planes, "planes is 2, must be 1"},
        {"8 bits", testkit::field::bits, 8, 2, BitmapError::not_24_bit, "8 bits per pixel"},
        {"32 bits", testkit::field::bits, 32, 2, BitmapError::not_24_bit, "32 bits per pixel"},
        {"RLE", testkit::field::compression, 1, 4, BitmapError::compressed, "compressed (method 1)"},
        {"bit fields", testkit::field::compression, 3, 4, BitmapError::compressed, "compressed (method 3)"},
        {"negative width", testkit::field::width, 0xFFFFFFFB, 4, BitmapError::bad_width, "width -5 is outside"},
        {"width high half", testkit::field::width, 0x00010001, 4, BitmapError::bad_width, "width 65537 is outside"},
        {"height high half", testkit::field::height, 0x00010004, 4, BitmapError::bad_height, "height 65540"},
        {"height -65536", testkit::field::height, 0xFFFF0000, 4, BitmapError::bad_height, "height -65536"},
        {"most negative height", testkit::field::height, 0x80000000, 4, BitmapError::bad_height, "height -2147483648"},
        {"pixels inside headers", testkit::field::pixel_offset, 40, 4, BitmapError::pixels_inside_headers,
         "pixel data starts at byte 40, inside the headers, which end at byte 54"},
        {"pixels past a 124-byte header", testkit::field::info_size, 124, 4, BitmapError::pixels_inside_headers,
         "which end at byte 138"},
        {"pixels start late", testkit::field::pixel_offset, 55, 4, BitmapError::pixels_cut_short,
         "pixel data is cut short: 119 bytes needed, 118 present"},
        {"pixels start far away", testkit::field::pixel_offset, 0xFFFFFFFF, 4, BitmapError::pixels_cut_short,
         "4294967359 bytes needed, 118 present"},
        {"too many rows", testkit::field::height, 5, 4, BitmapError::pixels_cut_short, "134 bytes needed, 118 present"},
        {"huge header size", testkit::field::info_size, 0xFFFFFFFF, 4, BitmapError::pixels_inside_headers,
         "which end at byte 4294967309"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        testkit::put_le(bytes, c.at, c.value, c.size);
        SourceBitmap source;
        const BitmapStatus status = source.open(put(bytes));
        EXPECT_EQ(status.error, c.error);
        EXPECT_NE(status.message.find(c.message), std::string::npos) << status.message;
    }

    const std::pair<std::size_t, const char*> cuts[] = {
        {0, "54 bytes needed, 0 present"},
        {2, "54 bytes needed, 2 present"},
        {53, "54 bytes needed, 53 present"},
    };
    for (const auto& [length, message] : cuts) {
        SourceBitmap source;
        const BitmapStatus status = source.open(put(Bytes(good.begin(), good.begin() + long(length))));
        EXPECT_EQ(status.error, BitmapError::too_short) << length;
        EXPECT_NE(status.message.find(message), std::string::npos) << status.message;
    }
    SourceBitmap source;
    const BitmapStatus status = source.open(put(Bytes(good.begin(), good.end() - 1)));
    EXPECT_EQ(status.error, BitmapError::pixels_cut_short);
    EXPECT_EQ(status.message, "pixel data is cut short: 118 bytes needed, 117 present");
}

TEST_F(SourceBitmapTest, MissingFileIsTheEndOfTheSeriesNotAFault)
{
    SourceBitmap source;
    EXPECT_EQ(source.open((dir_.path() / "absent.bmp").string()).error, BitmapError::missing);
    EXPECT_EQ(source.open((dir_.path() / "no folder" / "absent.bmp").string()).error, BitmapError::missing);
}

TEST_F(SourceBitmapTest, FileCutShortAfterItWasCheckedFailsTheWalk)
{
    BmpPicture picture;
    picture.width = 300;
    picture.height = 400;  // larger than one buffer, so the walk must read again
    const std::string path = put(testkit::make_bmp(picture));
    SourceBitmap source;
    ASSERT_TRUE(source.open(path).ok());
    std::filesystem::resize_file(path, 54 + 912 * 10);
    std::size_t pixels = 0;
    const BitmapStatus status = source.walk_pixels([&](const std::uint8_t*, std::size_t count) { pixels += count; });
    EXPECT_EQ(status.error, BitmapError::cannot_read);
    EXPECT_LT(pixels, std::size_t{300} * 400);
}

}  // namespace
}  // namespace bmp565
