// The BMP reader's refusals: damaged and unsupported files, each with its
// message, a missing file as the end of the series, and a file cut short
// or changed after it was checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "support/reference_bmp.h"
#include "support/source_bitmap_fixture.h"

namespace bmp565 {
namespace {

using namespace bitmap_testing;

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
    // 8-bit rows with no fill bytes are checked as many at a time as a
    // refill holds (64 rows of 4096): bad indexes in the first refill and
    // the second, the topmost named, bottom-up and top-down.
    BmpPicture bad_rows_apart = short_palette;
    bad_rows_apart.width = 4096;
    bad_rows_apart.height = 70;
    bad_rows_apart.value = [](std::uint32_t x, std::uint32_t y) {
        return (y == 69 && x == 4000) || (y == 2 && x == 7) ? 6 : x % 4;
    };
    BmpPicture bad_rows_apart_top_down = bad_rows_apart;
    bad_rows_apart_top_down.top_down = true;
    // The one bad index just past the palette, in the last byte of the
    // first refill (stored row 63).
    BmpPicture bad_refill_end = bad_rows_apart;
    bad_refill_end.value = [](std::uint32_t x, std::uint32_t y) { return y == 6 && x == 4095 ? 4 : x % 4; };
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
        {"rows without fill bytes: the topmost of two refills apart", &bad_rows_apart, 0, 0, 0,
         BitmapError::index_outside_palette,
         "pixel 7 of row 2 from the top has colour index 6, outside the palette of 4 colours"},
        {"the same, stored top-down", &bad_rows_apart_top_down, 0, 0, 0, BitmapError::index_outside_palette,
         "pixel 7 of row 2 from the top has colour index 6, outside the palette of 4 colours"},
        {"rows without fill bytes: the last index of a refill", &bad_refill_end, 0, 0, 0,
         BitmapError::index_outside_palette,
         "pixel 4095 of row 6 from the top has colour index 4, outside the palette of 4 colours"},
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

}  // namespace
}  // namespace bmp565
