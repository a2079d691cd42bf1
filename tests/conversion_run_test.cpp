// The built converter in scratch working directories: what a run writes
// and prints, for pictures of every kind, and its options.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/converter_fixture.h"

namespace bmp565 {
namespace {

TEST_F(ConverterRun, NoFirstPictureGivesTheMessageAndEmptiesOldOutputs)
{
    testkit::write_file(table_path().string(), Bytes(48, 1));
    testkit::write_file(data_path().string(), Bytes(1000, 2));
    put(1, sized(2, 2));  // never converted without 000.bmp
    const testkit::ProcessResult result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, std::string("There is no BMP file!!!") + kEol);
    EXPECT_EQ(result.err,
              "BMP_FILE holds 001.bmp (000.bmp, the first, is missing); the pictures must be named "
              "000.bmp, 001.bmp, ... (three digits)" +
                  std::string(kEol));
    EXPECT_TRUE(fs::exists(table_path()));
    EXPECT_TRUE(fs::exists(data_path()));
    EXPECT_EQ(fs::file_size(table_path()), 0u);
    EXPECT_EQ(fs::file_size(data_path()), 0u);
}

TEST_F(ConverterRun, StopsAtTheFirstGapAndReplacesOldOutputs)
{
    Expected expected;
    for (unsigned i = 0; i < 2; ++i) {
        const BmpPicture picture = sized(3 + i, 2 + i);
        put(i, picture);
        expected.add(picture);
    }
    put(3, sized(4, 4));
    // Old pixel data of many megabytes is emptied while the first picture
    // is read: none of it may be left.
    for (const std::uintmax_t old_size : {std::uintmax_t{100000}, std::uintmax_t{40} << 20}) {
        SCOPED_TRACE(old_size);
        testkit::write_file(table_path().string(), Bytes(4000, 1));
        testkit::write_file(data_path().string(), Bytes(100000, 2));
        fs::resize_file(data_path(), old_size);
        expect_completed_run(
            expected, std::string("stopped at 002.bmp, which is missing: 003.bmp after it was not converted") + kEol);
    }
}

TEST_F(ConverterRun, ConsoleLinesPadSizesToThreeAndNeverCut)
{
    // Sizes of one to five digits, zero sizes (an entry with no pixels, the
    // next entry carries the same offset), and rows of every fill count.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{20, 10},  {1, 1},    {0, 5},  {5, 0},   {999, 2},
                                                             {1000, 1}, {1234, 3}, {3, 99}, {2, 100}, {65535, 1}};
    Expected expected;
    unsigned index = 0;
    for (const auto& [width, height] : sizes) {
        put(index++, sized(width, height));
        expected.add(sized(width, height));
    }
    const testkit::ProcessResult result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out.rfind(std::string("000.BMP\txsize 20 ,ysize 10 ") + kEol, 0), 0u);
    EXPECT_NE(result.out.find(std::string("005.BMP\txsize 1000,ysize 1  ") + kEol), std::string::npos);
    EXPECT_NE(result.out.find(std::string("009.BMP\txsize 65535,ysize 1  ") + kEol), std::string::npos);
    EXPECT_EQ(result.out, expected.out);
    expect_files(expected);
}

TEST_F(ConverterRun, HelpAndVersionTouchNoFileAndOtherArgumentsAreIgnored)
{
    put(0, sized(7, 3));
    const testkit::ProcessResult plain = run();
    const Bytes plain_table = table();
    const Bytes plain_data = data();
    ASSERT_EQ(plain.status, 1);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_start;  // the run's own output when empty
        std::string err;
    };
    const std::string usage = std::string("usage: bmp565") + kEol;
    const Case cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"/?"}, 0, usage, ""},  // what a Windows user types
        {{"-?"}, 0, usage, ""},
        {{"--version"}, 0, std::string("bmp565 ") + BMP565_VERSION + kEol, ""},
        {{"BMP_DATA", "--version"}, 0, std::string("bmp565 ") + BMP565_VERSION + kEol, ""},
        {{"-v", "BMP_DATA", "x y"},
         1,
         "",
         std::string("bmp565 takes no arguments; ignored: \"-v\" \"BMP_DATA\" \"x y\"") + kEol},
        {{"--help=1"}, 1, "", std::string("bmp565 takes no arguments; ignored: \"--help=1\"") + kEol},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // The pair a run would replace, and a picture it would convert.
        testkit::write_file(table_path().string(), Bytes(16, 1));
        testkit::write_file(data_path().string(), Bytes(42, 2));
        const testkit::ProcessResult result = run(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        if (c.out_start.empty()) {
            EXPECT_EQ(result.out, plain.out);
            EXPECT_EQ(table(), plain_table);
            EXPECT_EQ(data(), plain_data);
        } else {
            EXPECT_EQ(result.out.rfind(c.out_start, 0), 0u) << result.out;
            EXPECT_EQ(table(), Bytes(16, 1));
            EXPECT_EQ(data(), Bytes(42, 2));
        }
    }
#ifndef _WIN32
    // Printed, or the status says it was not: a full device, or no standard
    // output at all.
    for (const auto& [stdout_to, error] :
         {std::pair{">/dev/full", "No space left on device"}, std::pair{">&-", "Bad file descriptor"}}) {
        for (const char* arg : {"--version", "--help"}) {
            SCOPED_TRACE(std::string(arg) + " " + stdout_to);
            const testkit::ProcessResult failed = testkit::run_program(BMP565_PROGRAM, {arg}, work_, {}, stdout_to);
            EXPECT_EQ(failed.status, 2);
            EXPECT_EQ(failed.err, std::string("cannot write the console output: ") + error + "\n");
        }
    }
#endif
    // The usage names what a user must know.
    const std::string usage_text = run({"--help"}).out;
#ifdef _WIN32
    const char* const manual = "README.txt beside bmp565.exe";
    const char* const elsewhere = "man bmp565";  // Windows has no man
#else
    const char* const manual = "man bmp565";
    const char* const elsewhere = "README.txt";
#endif
    for (const char* part :
         {"BMP_FILE", "BMP_DATA", "000.bmp", "TABLE.BIN", "BMPDATA.BIN", "exit status: 1", manual, "--version"})
        EXPECT_NE(usage_text.find(part), std::string::npos) << part;
    EXPECT_EQ(usage_text.find(elsewhere), std::string::npos);
}

TEST_F(ConverterRun, BytesThatLookLikeTextPassUnchanged)
{
    // Tab, line feed, carriage return, Ctrl-Z and space in pixels, in the
    // fill and in header fields (a width of 10, a height of 13, a pixel
    // array at 26 + 256 * 10 after a palette-sized gap).
    const std::uint8_t values[] = {9, 10, 13, 26, 32};
    BmpPicture picture = sized(10, 13);
    picture.gap = 26 + 256 * 10 - 54;
    picture.fill = 0x1A;
    picture.pixel = [&](std::uint32_t x, std::uint32_t y) {
        return testkit::Bgr{values[(x + y) % 5], values[(x + 2 * y + 1) % 5], values[(3 * x + y + 2) % 5]};
    };
    Bytes file = testkit::make_bmp(picture);
    file[2] = 0x0D;  // file size field: unused
    file[3] = 0x0A;
    put(0, file);
    put(1, sized(0x0A, 0x1A));
    Expected expected;
    expected.add(picture);
    expected.add(sized(0x0A, 0x1A));
    expect_completed_run(expected);
}

TEST_F(ConverterRun, ConvertsAThousandPicturesAndNeverProbesIndexOneThousand)
{
    Expected expected;
    for (unsigned i = 0; i < 1000; ++i) {
        const BmpPicture picture = sized(1 + i % 3, 1 + i % 2);
        put(i, picture);
        expected.add(picture);
    }
    testkit::write_file((work_ / "BMP_FILE" / "1000.bmp").string(), testkit::make_bmp(sized(2, 2)));
    expect_completed_run(expected, std::string("1000.bmp is beyond the limit of 1000 pictures (000.bmp to 999.bmp): "
                                               "not converted") +
                                       kEol);
}

TEST_F(ConverterRun, TopDownAndLongHeaderPicturesConvertExactly)
{
    Expected expected;
    BmpPicture top_down = sized(9, 7);
    top_down.top_down = true;
    BmpPicture v5 = sized(6, 5);
    v5.info_header_size = 124;
    BmpPicture v4_palette = sized(3, 4);
    v4_palette.info_header_size = 108;
    v4_palette.gap = 1024;
    for (const BmpPicture& picture : {top_down, v5, v4_palette}) {
        put(static_cast<unsigned>(expected.table.size() / kEntrySize), picture);
        expected.add(picture);
    }
    expect_completed_run(expected);  // height shown as 7, not -7
}

TEST_F(ConverterRun, PicturesOfEveryKindConvertInOneRun)
{
    std::vector<BmpPicture> pictures(5, sized(13, 6));
    const std::vector<testkit::Bgr> palette = testkit::test_palette(16);
    pictures[0].bits = 1;
    pictures[0].palette = {palette[3], palette[9]};
    pictures[0].value = [](std::uint32_t x, std::uint32_t y) { return (x + y) % 2; };
    pictures[1].bits = 4;
    pictures[1].compression = 2;
    pictures[1].palette = palette;
    for (unsigned y = 0; y < 6; ++y) pictures[1].rle.insert(pictures[1].rle.end(), {13, std::uint8_t(y * 17), 0, 0});
    pictures[1].rle.insert(pictures[1].rle.end(), {0, 1});
    pictures[2].bits = 16;
    pictures[2].compression = 3;
    pictures[2].masks = {0xF800, 0x07E0, 0x001F};
    pictures[3].bits = 32;
    pictures[3].info_header_size = 124;
    pictures[3].top_down = true;
    pictures[4].info_header_size = 12;
    pictures[4].bits = 4;  // no "colours used" in this header: 16 entries
    pictures[4].palette = palette;
    pictures[4].value = [](std::uint32_t x, std::uint32_t y) { return (x * 3 + y) % 16; };
    Expected expected;
    for (unsigned i = 0; i < pictures.size(); ++i) {
        const Bytes file = testkit::make_bmp(pictures[i]);
        put(i, file);
        expected.add_decoded(file);
    }
    // The test writer's 32-bit words carry values in the fourth byte, which
    // such a file holds as alpha.
    expect_completed_run(expected, source_name(3) +
                                       ": 78 of 78 pixels are not opaque, and RGB565 holds no alpha: they keep the "
                                       "colours they hold; for a colour key, paint the background with it first, for "
                                       "example with ImageMagick: " +
#ifdef _WIN32
                                       "magick " + source_name(3) + " -background \"#FF00FF\"" +
#else
                                       "convert " + source_name(3) + " -background '#FF00FF'" +
#endif
                                       " -flatten BMP3:" + source_name(3) + kEol);
}

// Rows are decoded into a block of 32 KiB and handed on a block at a time;
// a row wider than the block goes straight into the pixel data. Rows that
// fill it exactly, rows that do not divide it, rows of one pixel more than
// it holds and a picture after each: every byte where it belongs.
TEST_F(ConverterRun, RowsAroundTheDecodingBlockConvertExactly)
{
    const std::uint32_t widths[][2] = {{16384, 3}, {5461, 7}, {16385, 3}, {7, 5}, {16383, 4}, {1, 1}};
    Expected expected;
    for (unsigned i = 0; i < std::size(widths); ++i) {
        BmpPicture picture = sized(widths[i][0], widths[i][1]);
        picture.value = [i](std::uint32_t x, std::uint32_t y) { return (x * 7 + y * 131 + i) % 256; };
        if (i % 2 == 1) {
            picture.bits = 8;
            picture.palette = testkit::test_palette(256);
        }
        const Bytes file = testkit::make_bmp(picture);
        put(i, file);
        expected.add_decoded(file);
    }
    expect_completed_run(expected);
}

TEST_F(ConverterRun, PixelsThatAreNotOpaqueAreCountedInOneLineAndConvertedAsStored)
{
    // 6 x 4 pictures: alpha where the masks put it (the fourth byte of 32-bit
    // pixels without masks), in the pixels with x < `see_through` not opaque.
    struct Case {
        const char* what;
        std::uint16_t bits;
        std::uint32_t compression;
        std::uint32_t header;
        std::vector<std::uint32_t> masks;
        std::uint32_t opaque, see_through;  // alpha bits of the two kinds of pixel
        unsigned columns;                   // how many columns are see-through
        unsigned counted;                   // what the run counts
    };
    const Case cases[] = {
        {"32 bits, all opaque", 32, 0, 40, {}, 0xFF000000u, 0xFF000000u, 2, 0},
        {"32 bits, the fourth byte 0 throughout: unused", 32, 0, 40, {}, 0, 0, 2, 0},
        {"32 bits, some not opaque", 32, 0, 40, {}, 0xFF000000u, 0x80000000u, 2, 8},
        {"32 bits, some 0 among opaque ones", 32, 0, 124, {}, 0xFF000000u, 0, 5, 20},
        {"alpha bit fields, all 0: transparent", 32, 6, 40, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, 0, 0, 6, 24},
        {"1-5-5-5", 16, 3, 108, {0x7C00, 0x03E0, 0x001F, 0x8000}, 0x8000, 0, 3, 12},
        {"4-4-4-4", 16, 3, 56, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0xF000, 0x7000, 1, 4},
        {"5-6-5: no alpha", 16, 3, 40, {0xF800, 0x07E0, 0x001F}, 0, 0, 3, 0},
        {"8-8-8 masks without alpha", 32, 3, 40, {0xFF0000, 0xFF00, 0xFF}, 0x12000000u, 0, 3, 0},
    };
#ifdef _WIN32
    const std::string command = "magick " + source_name(0) + " -background \"#FF00FF\"";
#else
    const std::string command = "convert " + source_name(0) + " -background '#FF00FF'";
#endif
    const std::string rest =
        ", and RGB565 holds no alpha: they keep the colours they hold; for a colour key, paint the "
        "background with it first, for example with ImageMagick: " +
        command + " -flatten BMP3:" + source_name(0);
    const auto picture = [](const Case& c) {
        BmpPicture p = sized(6, 4);
        p.bits = c.bits;
        p.compression = c.compression;
        p.info_header_size = c.header;
        p.masks = c.masks;
        p.value = [c](std::uint32_t x, std::uint32_t y) {
            return (x * 0x1234 + y * 0x567) % (c.bits == 16 ? 0x7000 : 0xF00000) |
                   (x < c.columns ? c.see_through : c.opaque);
        };
        return p;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_afresh();
        const Bytes file = testkit::make_bmp(picture(c));
        put(0, file);
        Expected expected;
        expected.add_decoded(file);  // converted as stored, alpha or none
        expect_completed_run(expected, c.counted == 0 ? ""
                                                      : source_name(0) + ": " + std::to_string(c.counted) +
                                                            " of 24 pixels are not opaque" + rest + kEol);
    }
    // Several pictures: still one line.
    start_afresh();
    Expected expected;
    for (unsigned i = 0; i < 3; ++i) {
        const Bytes file = testkit::make_bmp(picture(cases[i == 1 ? 0 : 2]));
        put(i, file);
        expected.add_decoded(file);
    }
    expect_completed_run(expected, source_name(0) + " and 1 more pictures have pixels that are not opaque (16 in all)" +
                                       rest + " (and so for each)" + kEol);
#ifndef _WIN32
    // Named as it is on disk, so that the command finds it: 000.BMP, taken
    // for 000.bmp.
    start_afresh();
    const Bytes upper = testkit::make_bmp(picture(cases[2]));
    put_named("000.BMP", upper);
    Expected named;
    named.add_decoded(upper);
    const std::string on_disk = "." + kSep + "BMP_FILE" + kSep + "000.BMP";
    expect_completed_run(named, on_disk +
                                    ": 8 of 24 pixels are not opaque, and RGB565 holds no alpha: they keep the "
                                    "colours they hold; for a colour key, paint the background with it first, "
                                    "for example with ImageMagick: convert " +
                                    on_disk + " -background '#FF00FF' -flatten BMP3:" + on_disk + kEol);
#endif
}

TEST_F(ConverterRun, PixelsBeyondTwoGigabytesAreReached)
{
    // A small picture behind a 2.25 GiB gap: a sparse file, so the disk
    // holds only its few real bytes, but every position is past 2^31.
    BmpPicture picture = sized(7, 3);
    const Bytes compact = testkit::make_bmp(picture);
    const std::uint64_t offset = 0x90000000;
    Bytes header(compact.begin(), compact.begin() + 54);
    testkit::put_le(header, testkit::field::pixel_offset, offset, 4);
    put(0, header);
    fs::resize_file(source(0), offset);
    {
        std::ofstream out(source(0), std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(compact.data() + 54),
                  static_cast<std::streamsize>(compact.size() - 54));
    }
    ASSERT_EQ(fs::file_size(source(0)), offset + compact.size() - 54);
    Expected expected;
    expected.add(picture);
    expect_completed_run(expected);
}

}  // namespace
}  // namespace bmp565
