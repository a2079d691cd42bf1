// Runs the built converter in scratch working directories.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/converter_fixture.h"

namespace bmp565 {
namespace {

TEST_F(ConverterRun, NoFirstPictureGivesTheMessageAndEmptiesOldOutputs)
{
    testkit::write_file(table_path().string(), Bytes(48, 1));
    testkit::write_file(data_path().string(), Bytes(1000, 2));
    put(1, sized(2, 2));  // never looked at without 000.bmp
    const testkit::ProcessResult result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, std::string("There is no BMP file!!!") + kEol);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(fs::exists(table_path()));
    EXPECT_TRUE(fs::exists(data_path()));
    EXPECT_EQ(fs::file_size(table_path()), 0u);
    EXPECT_EQ(fs::file_size(data_path()), 0u);
}

TEST_F(ConverterRun, NoPictureFolderAddsWhereTheConverterRuns)
{
    fs::remove_all(work_ / "BMP_FILE");
    const testkit::ProcessResult result = run({"--help"});  // arguments are still ignored
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, std::string("There is no BMP file!!!") + kEol);
    EXPECT_EQ(result.err, std::string("bmp565 runs in the folder that holds BMP_FILE and BMP_DATA, and BMP_DATA must "
                                      "exist") +
                              kEol);
}

TEST_F(ConverterRun, StopsSilentlyAtTheFirstGapAndReplacesOldOutputs)
{
    testkit::write_file(table_path().string(), Bytes(4000, 1));
    testkit::write_file(data_path().string(), Bytes(100000, 2));
    Expected expected;
    for (unsigned i = 0; i < 2; ++i) {
        const BmpPicture picture = sized(3 + i, 2 + i);
        put(i, picture);
        expected.add(picture);
    }
    put(3, sized(4, 4));
    expect_completed_run(expected);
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

TEST_F(ConverterRun, ArgumentsAreIgnored)
{
    put(0, sized(7, 3));
    const testkit::ProcessResult plain = run();
    const Bytes plain_table = table();
    const Bytes plain_data = data();
    const testkit::ProcessResult with_args = run({"--help", "-v", "BMP_DATA", "x y"});
    EXPECT_EQ(with_args.status, plain.status);
    EXPECT_EQ(with_args.out, plain.out);
    EXPECT_EQ(with_args.err, plain.err);
    EXPECT_EQ(table(), plain_table);
    EXPECT_EQ(data(), plain_data);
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
    expect_completed_run(expected);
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
    std::vector<testkit::Bgr> palette;
    for (unsigned i = 0; i < 16; ++i)
        palette.push_back({std::uint8_t(i * 16), std::uint8_t(255 - i * 9), std::uint8_t(i * 5 + 40)});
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
    expect_completed_run(expected);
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

TEST_F(ConverterRun, DamagedSourceStopsTheRunAndKeepsTheEarlierPictures)
{
    struct Case {
        const char* what;
        std::size_t at;  // field to damage, or the length to cut the file to
        std::uint64_t value;
        std::size_t size;  // 0: cut the file instead
        const char* message;
    };
    const Case cases[] = {
        {"empty file", 0, 0, 0, "file is too short for a BMP header: 54 bytes needed, 0 present"},
        {"short header", 30, 0, 0, "file is too short for a BMP header: 54 bytes needed, 30 present"},
        {"cut pixels", 100, 0, 0, "pixel data is cut short: 118 bytes needed, 100 present"},
        {"signature", 0, 'P' | 'K' << 8, 2, "not a BMP file (no \"BM\" signature)"},
        {"header size", testkit::field::info_size, 24, 4,
         "information header is 24 bytes, not one of the known sizes (12, 16, 40, 52, 56, 64, 108, 124)"},
        {"planes", testkit::field::planes, 0, 2, "planes is 0, must be 1"},
        {"bits", testkit::field::bits, 64, 2,
         "64 bits per pixel, which is not supported (1, 2, 4, 8, 16, 24 and 32 are)"},
        {"compression", testkit::field::compression, 2, 4, "RLE4 compression (method 2) with 24 bits per pixel, not 4"},
        {"PNG inside", testkit::field::compression, 5, 4, "holds a PNG picture (method 5), which is not supported"},
        {"width", testkit::field::width, 0x10005, 4, "width 65541 is outside 0 to 65535"},
        {"height", testkit::field::height, 0xFFFEFFFF, 4, "height -65537 is outside -65535 to 65535"},
        {"offset", testkit::field::pixel_offset, 14, 4,
         "pixel data starts at byte 14, inside the headers, which end at byte 54"},
        {"offset past end", testkit::field::pixel_offset, 70000, 4,
         "pixel data is cut short: 70064 bytes needed, 118 present"},
    };
    const BmpPicture first = sized(3, 3);
    const BmpPicture second = sized(4, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(0, first);
        put(1, second);
        Bytes damaged = testkit::make_bmp(sized(5, 4));  // 118 bytes
        if (c.size == 0)
            damaged.resize(c.at);
        else
            testkit::put_le(damaged, c.at, c.value, c.size);
        put(2, damaged);
        put(3, sized(2, 2));  // never looked at
        Expected expected;
        expected.add(first);
        expected.add(second);

        const testkit::ProcessResult result = run();
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, expected.out);
        EXPECT_EQ(result.err, source_name(2) + ": " + c.message + kEol);
        expect_files(expected);
    }
}

TEST_F(ConverterRun, FolderInPlaceOfASourceIsAnErrorNotTheEndOfTheSeries)
{
    put(0, sized(2, 2));
    fs::create_directory(source(1));
    const testkit::ProcessResult result = run();
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "cannot open " + source_name(1) + ": not a regular file" + kEol);
    Expected expected;
    expected.add(sized(2, 2));
    EXPECT_EQ(result.out, expected.out);
    expect_files(expected);
}

TEST_F(ConverterRun, MissingOutputFolderStopsBeforeAnySource)
{
    put(0, sized(2, 2));
    fs::remove(work_ / "BMP_DATA");
    const testkit::ProcessResult result = run();
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "cannot create " + kTableName + ": No such file or directory" + kEol +
                              "bmp565 runs in the folder that holds BMP_FILE and BMP_DATA, and BMP_DATA must exist" +
                              kEol);
    EXPECT_FALSE(fs::exists(work_ / "BMP_DATA"));
}

TEST_F(ConverterRun, FolderInPlaceOfAnOutputFileStopsBeforeAnySource)
{
    put(0, sized(2, 2));
    for (const auto& [blocked, name] : {std::pair{table_path(), kTableName}, std::pair{data_path(), kDataName}}) {
        fs::remove_all(table_path());
        fs::remove_all(data_path());
        fs::create_directory(blocked);
        const testkit::ProcessResult result = run();
        EXPECT_EQ(result.status, 2) << name;
        EXPECT_EQ(result.out, "") << name;
        EXPECT_EQ(result.err.rfind("cannot create " + name + ": ", 0), 0u) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
        fs::remove_all(blocked);
    }
}

}  // namespace
}  // namespace bmp565
