// The BMP reader: every header kind and size, the rows and their fill
// bytes, and pictures with no pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "support/reference_bmp.h"
#include "support/source_bitmap_fixture.h"

namespace bmp565 {
namespace {

using namespace bitmap_testing;

TEST_F(SourceBitmapTest, WalksTopRowFirstAndSkipsFillBytes)
{
    // Two by two, rows of 6 pixel bytes and 2 fill bytes, bottom row stored first.
    BmpPicture picture;
    // Each row has 2 x 3 = 6 pixel bytes, padded to 8, so the two rows take the 16 bytes stored
    // below.
    picture.width = 2;
    picture.height = 2;
    Bytes file = testkit::make_bmp(picture);
    const std::uint8_t stored[] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    // Offset 54 is the 14-byte file header plus a 40-byte information header: the pixel bytes are
    // replaced and the headers kept.
    std::copy(std::begin(stored), std::end(stored), file.begin() + 54);
    // The row stored second (7 to 12) must come out first, and a 0xEE fill byte read as a pixel
    // would change the values.
    EXPECT_EQ(walk(file), (Values{rgb565(7, 8, 9), rgb565(10, 11, 12), rgb565(1, 2, 3), rgb565(4, 5, 6)}));
}

TEST_F(SourceBitmapTest, EveryFillCountLayoutAndHeaderSizeOf24BitPictures)
{
    struct Case {
        std::uint32_t width, height, stride;
        bool top_down;
        std::uint32_t info_size, gap;
    };
    // The stride is three bytes a pixel rounded up to a multiple of 4, so widths 4, 1, 2 and 3
    // need 0, 1, 2 and 3 fill bytes: width 2 has 6 bytes and a stride of 8, width 7 has 21 and a
    // stride of 24.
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
        // The expected pixels come from the picture's description, not from decoding the file a
        // second time.
        EXPECT_EQ(walk(testkit::make_bmp(picture)), rgb565_of(testkit::picture_pixels(picture)));
        SourceBitmap source;
        ASSERT_TRUE(open(testkit::make_bmp(picture), source).ok());
        EXPECT_EQ(source.width(), c.width);
        EXPECT_EQ(source.height(), c.height);
        EXPECT_EQ(source.format().row_stride, c.stride);
        // The gap lies between the headers and the pixels: the case with 1024 starts its pixels at
        // 14 + 40 + 1024 = 1078, and the one with a gap of 3 at 141, which is not a multiple of 4.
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
    // Several of these sit right beside a known size (11, 39, 41, 51, 53, 57), so a range check in
    // place of the exact list would fail here.
    const std::uint32_t unknown[] = {0, 11, 20, 39, 41, 48, 51, 53, 57, 60, 75, 92, 100, 120, 128, 1000, 0xFFFFFFFF};
    const std::string rule = "not one of the known sizes (12, 16, 40, 52, 56, 64, 108, 124)";
    // The same picture serves every size in a round, and only its header size is set anew.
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
            // The reader and the reference decoder must agree on the pixels, and the next check
            // makes sure that the reference accepted the file, so that two refusals cannot pass as
            // agreement.
            EXPECT_EQ(walk(file), testkit::reference_decode(file).pixels);
            EXPECT_TRUE(testkit::reference_decode(file).accepted);
        }
        for (const std::uint32_t size : unknown) {
            SCOPED_TRACE(testing::Message() << "header " << size << (fields ? " bit fields" : ""));
            // For 1000 and 0xFFFFFFFF the file is built with a 40-byte header, so that make_bmp()
            // is not asked for one of about 4 GB. The size field is then overwritten with the
            // value under test.
            picture.info_header_size = size < 1000 ? size : 40;
            Bytes file = testkit::make_bmp(picture);
            testkit::put_le(file, testkit::field::info_size, size, 4);
            SourceBitmap source;
            const BitmapStatus status = open(file, source);
            EXPECT_EQ(status.error, BitmapError::bad_header_size) << status.message;
            // The exact text is compared, so a change to the reader's wording or to its list of
            // sizes has to be made here too.
            EXPECT_EQ(status.message, "information header is " + std::to_string(size) + " bytes, " + rule);
            EXPECT_FALSE(testkit::reference_decode(file).accepted);
        }
    }
}

TEST_F(SourceBitmapTest, ZeroWidthOrHeightHandsOnNoPixel)
{
    // Each dimension is zero on its own and then both together, as a reader could handle one and
    // miss the other.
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
        // Width 0 with height 5 must give no rows at all, not five empty ones, and the walk still
        // reports success.
        EXPECT_EQ(sink.rows, 0u);
    }
}

}  // namespace
}  // namespace bmp565
