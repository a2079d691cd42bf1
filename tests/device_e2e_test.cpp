// The device library on pairs the built converter writes: every picture of
// a mixed folder drawn and streamed from the files, against the tests'
// reference decoder; and the CRC-32 values bmp565-inspect prints.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bmp565_device.h"
#include "support/converter_fixture.h"

namespace bmp565 {
namespace {

// The two files behind the read function: one open FILE each, the table's
// positions first, then the pixel data's.
struct PairOnDisk {
    // The test opens both files and closes them itself; this struct only borrows them. It is
    // passed as the read context, so it must stay in place while the pair opened on it is used.
    std::FILE* table = nullptr;
    std::FILE* pixels = nullptr;
    std::uint32_t table_size = 0;

    // Positions below table_size go to the table; the rest go to the pixel file with table_size
    // taken off. Seven pictures make a table of 7 x 16 = 112 bytes, so position 111 is the table's
    // last byte and 112 the pixel file's first.
    static int read(void* context, std::uint32_t position, void* into, std::uint32_t length)
    {
        const PairOnDisk& pair = *static_cast<const PairOnDisk*>(context);
        std::FILE* file = position < pair.table_size ? pair.table : pair.pixels;
        const long at = static_cast<long>(position < pair.table_size ? position : position - pair.table_size);
        // Seeking before each read lets the library read in any order. A short read counts as a
        // failure, so a read that runs past the end of the table is refused instead of continuing
        // into the pixel file.
        if (std::fseek(file, at, SEEK_SET) != 0 || std::fread(into, 1, length, file) != length) return -1;
        return 0;
    }
};

// Joins the streamed pieces in the order they arrive. Where one piece ends and the next begins is
// not kept, so the test compares the whole byte sequence, however it was cut up.
struct StreamedRows {
    Bytes bytes;
    static int take(void* context, const std::uint8_t* bytes, std::uint32_t length)
    {
        Bytes& out = static_cast<StreamedRows*>(context)->bytes;
        out.insert(out.end(), bytes, bytes + length);
        return 0;
    }
};

// A fixture of its own, so that every device test's name starts with Device
// (ctest -R ^Device).
class DeviceOnConvertedPair : public ConverterRun {};

TEST_F(DeviceOnConvertedPair, DrawsAndStreamsEveryPictureOfAMixedFolder)
{
    // Two pictures are empty, one without width and one without height. They keep their numbers in
    // the table but have no pixels, so the picture after each starts at the same offset.
    std::vector<BmpPicture> pictures = {sized(13, 6), sized(40, 25), sized(0, 4), sized(1, 1),
                                        sized(7, 9),  sized(33, 2),  sized(5, 0)};
    const std::vector<testkit::Bgr> palette = testkit::test_palette(16);
    pictures[0].bits = 1;
    pictures[0].palette = {palette[3], palette[9]};
    // The result is a palette index, so it must stay below the palette's size: 2 entries here, 16
    // for the next picture.
    pictures[0].value = [](std::uint32_t x, std::uint32_t y) { return (x + y) % 2; };
    pictures[1].bits = 8;
    pictures[1].palette = palette;
    pictures[1].value = [](std::uint32_t x, std::uint32_t y) { return (x * 5 + y) % 16; };
    pictures[4].bits = 16;
    pictures[4].compression = 3;
    pictures[4].masks = {0xF800, 0x07E0, 0x001F};
    pictures[5].bits = 32;
    pictures[5].info_header_size = 124;
    pictures[5].top_down = true;
    std::vector<testkit::ReferencePicture> decoded;
    for (unsigned i = 0; i < pictures.size(); ++i) {
        const Bytes file = testkit::make_bmp(pictures[i]);
        put(i, file);
        decoded.push_back(testkit::reference_decode(file));
        // A picture the reference decoder refuses would leave nothing to compare with, so the test
        // stops before the converter runs.
        ASSERT_TRUE(decoded.back().accepted) << decoded.back().why;
    }
    ASSERT_EQ(run().status, 1);

    // The memory-mapped pairs below read straight from these two vectors, so they must stay alive
    // and unchanged to the end of the test.
    const Bytes table_bytes = table(), pixel_bytes = data();
    PairOnDisk disk;
    disk.table = std::fopen(table_path().string().c_str(), "rb");
    disk.pixels = std::fopen(data_path().string().c_str(), "rb");
    ASSERT_TRUE(disk.table != nullptr && disk.pixels != nullptr);
    // Must be set before the pair is opened for reading, as the read function uses it to choose
    // the file.
    disk.table_size = static_cast<std::uint32_t>(table_bytes.size());

    for (const bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "memory-mapped" : "read from the files");
        bmp565_pair pair;
        const int opened =
            mapped ? bmp565_open_mapped(&pair, table_bytes.data(), static_cast<std::uint32_t>(table_bytes.size()),
                                        pixel_bytes.data(), static_cast<std::uint32_t>(pixel_bytes.size()))
                   : bmp565_open_read(&pair, PairOnDisk::read, &disk, 0, disk.table_size, disk.table_size,
                                      static_cast<std::uint32_t>(pixel_bytes.size()));
        ASSERT_EQ(opened, BMP565_OK) << bmp565_status_text(opened);
        // Also keeps the index into decoded within range in the loop below.
        ASSERT_EQ(pair.count, pictures.size());

        for (std::uint32_t i = 0; i < pair.count; ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            const testkit::ReferencePicture& expected = decoded[i];
            bmp565_picture picture;
            ASSERT_EQ(bmp565_picture_at(&pair, i, &picture), BMP565_OK);
            ASSERT_EQ(picture.width, expected.width);
            ASSERT_EQ(picture.height, expected.height);

            // Native order, into a framebuffer one pixel larger all round.
            const std::uint32_t fb_width = expected.width + 2, fb_height = expected.height + 2;
            // Drawing at (1, 1) leaves a border one pixel wide. The 13 x 6 picture gets 15 x 8 =
            // 120 pixels, and an empty 0 x 4 one still gets 2 x 6, so the framebuffer never has a
            // zero side.
            std::vector<std::uint16_t> fb_pixels(fb_width * fb_height, 0x1234);
            const bmp565_framebuffer fb = {fb_pixels.data(), static_cast<std::uint16_t>(fb_width),
                                           static_cast<std::uint16_t>(fb_height), fb_width, BMP565_ORDER_NATIVE};
            ASSERT_EQ(bmp565_draw(&pair, i, &fb, 1, 1, nullptr), BMP565_OK);
            std::vector<std::uint16_t> drawn;
            for (std::uint32_t y = 0; y < expected.height; ++y)
                for (std::uint32_t x = 0; x < expected.width; ++x)
                    drawn.push_back(fb_pixels[(y + 1) * fb_width + x + 1]);
            EXPECT_EQ(drawn, expected.pixels);

            // Streamed as stored: high byte first.
            Bytes stored;
            for (const std::uint16_t v : expected.pixels)
                stored.insert(stored.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
            // Larger than the largest picture, 40 x 25, so nothing is clipped and the whole
            // picture must arrive.
            const bmp565_rect screen = {0, 0, 100, 100};
            // Room for 32 pixels. A row of the 40-pixel picture takes 80 bytes and one of the
            // 33-pixel picture 66, so neither fits in the scratch buffer at once.
            std::uint8_t scratch[64];
            StreamedRows rows;
            ASSERT_EQ(bmp565_stream(&pair, i, 0, 0, &screen, scratch, sizeof scratch, StreamedRows::take, &rows),
                      BMP565_OK);
            EXPECT_EQ(rows.bytes, stored);
        }
    }
    std::fclose(disk.table);
    std::fclose(disk.pixels);

    // bmp565-inspect prints the CRC-32 values the library computes.
    bmp565_pair pair;
    // Opened in memory, so the CRC calls below can do without a scratch buffer.
    ASSERT_EQ(bmp565_open_mapped(&pair, table_bytes.data(), static_cast<std::uint32_t>(table_bytes.size()),
                                 pixel_bytes.data(), static_cast<std::uint32_t>(pixel_bytes.size())),
              BMP565_OK);
    std::uint32_t table_crc = 0, pixels_crc = 0;
    ASSERT_EQ(bmp565_file_crc32(&pair, BMP565_TABLE_FILE, nullptr, 0, &table_crc), BMP565_OK);
    ASSERT_EQ(bmp565_file_crc32(&pair, BMP565_PIXELS_FILE, nullptr, 0, &pixels_crc), BMP565_OK);
    char line[64];
    std::snprintf(line, sizeof line, "CRC-32: table %08" PRIx32 ", pixel data %08" PRIx32, table_crc, pixels_crc);
    const testkit::ProcessResult inspected = testkit::run_program(BMP565_INSPECT, {}, work_);
    EXPECT_EQ(inspected.status, 0);
    // With the line ending added, the match also requires that nothing follows the second value on
    // its line.
    EXPECT_NE(inspected.out.find(line + std::string(kEol)), std::string::npos) << inspected.out;
}

}  // namespace
}  // namespace bmp565
