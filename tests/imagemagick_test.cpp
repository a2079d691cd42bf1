// Pictures written by a real tool, checked against that tool's own decoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "image_files.h"
#include "support/scratch.h"

namespace bmp565 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// ImageMagick's convert, or "" when it is not installed.
std::string find_convert()
{
    for (const char* candidate : {"/usr/bin/convert", "convert"}) {
        // The pipeline's status is grep's, so a missing program, or another one that happens to be
        // called convert, does not pass.
        const std::string probe = std::string(candidate) + " -version 2>/dev/null | grep -q ImageMagick";
        if (std::system(probe.c_str()) == 0) return candidate;
    }
    return "";
}

// Returns void because ASSERT_EQ needs it. A failure ends only this helper, not the test that
// called it.
void shell(const std::string& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(ImageMagickPictures, ConvertToTheRgb565OfImageMagicksOwnDecoding)
{
    const std::string convert = find_convert();
    if (convert.empty()) {
        // FAIL returns from the test, so in CI a missing tool is never reported as a skip.
        if (std::getenv("CI") != nullptr) FAIL() << "ImageMagick is required in CI";
        GTEST_SKIP() << "ImageMagick's convert is not installed; install imagemagick to run this test";
    }

    testkit::ScratchDir scratch;
    const fs::path work = scratch.path() / "work";
    fs::create_directories(work / "BMP_FILE");
    fs::create_directories(work / "BMP_DATA");
    // ImageMagick's default BMP has a 124-byte header (pixels at 138); BMP3 the
    // classic 40 bytes. Odd widths give each fill count.
    struct Make {
        const char* args;
        const char* format;
    };
    // At 24 bits a row of 37 pixels takes 111 bytes and 1 fill byte, 38 take 114 and 2, and 39
    // take 117 and 3.
    const Make makes[] = {
        {"-size 37x11 gradient:red-blue", ""},
        {"-size 38x13 plasma:fractal -seed 7", "BMP3:"},
        {"rose:", ""},
        {"logo:", "BMP3:"},
        {"-size 1x1 xc:#0A0D1A", ""},
        {"rose: -rotate 90 -resize 39x", ""},
    };
    unsigned index = 0;
    for (const Make& make : makes) {
        char name[16];
        std::snprintf(name, sizeof name, "%03u.bmp", index++);
        // TrueColor keeps pictures of few colours from being written with a palette. With an empty
        // format the .bmp ending selects the writer.
        shell(convert + " " + make.args + " -type TrueColor " + make.format + (work / "BMP_FILE" / name).string());
    }

    const testkit::ProcessResult result = testkit::run_program(BMP565_PROGRAM, {}, work);
    // The expected status is 1, not 0, with one table entry for each picture made.
    ASSERT_EQ(result.status, 1) << result.err;
    const Bytes table = testkit::read_file((work / "BMP_DATA" / "TABLE.BIN").string());
    const Bytes data = testkit::read_file((work / "BMP_DATA" / "BMPDATA.BIN").string());
    ASSERT_EQ(table.size(), kEntrySize * index);

    // Running sum of the pixel bytes so far, which each entry's offset must equal: the first
    // picture has 37 x 11 pixels of 2 bytes, so the second starts at 814.
    std::uint64_t offset = 0;
    for (unsigned i = 0; i < index; ++i) {
        SCOPED_TRACE(makes[i].args);
        const ImageTableEntry entry = ImageTableEntry::decode(table.data() + kEntrySize * i);
        char name[16];
        std::snprintf(name, sizeof name, "%03u.bmp", i);
        const fs::path raw = scratch.path() / "oracle.rgb";
        const fs::path size = scratch.path() / "oracle.txt";
        // Raw RGB has no header or row fill, just three bytes a pixel from the top row down.
        shell(convert + " " + (work / "BMP_FILE" / name).string() + " -depth 8 rgb:" + raw.string());
        shell(convert + " " + (work / "BMP_FILE" / name).string() + " -format '%w %h' info:" + size.string());
        EXPECT_EQ(testkit::read_text(size), std::to_string(entry.width) + " " + std::to_string(entry.height));
        EXPECT_EQ(entry.index, i);
        EXPECT_EQ(entry.data_offset, offset);

        const Bytes rgb = testkit::read_file(raw.string());
        ASSERT_EQ(rgb.size(), std::size_t{3} * entry.width * entry.height);
        // Guards the indexing of data below, so a wrong entry fails here instead of reading past
        // the end.
        ASSERT_LE(offset + entry.pixel_bytes(), data.size());
        for (std::size_t p = 0; p < rgb.size() / 3; ++p) {
            const unsigned r = rgb[3 * p], g = rgb[3 * p + 1], b = rgb[3 * p + 2];
            // Low bits are dropped, not rounded: #0A0D1A gives 1, 3 and 3, so 0x0863, stored as
            // 0x08 then 0x63.
            const unsigned expected = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
            const unsigned got = unsigned{data[offset + 2 * p]} << 8 | data[offset + 2 * p + 1];
            ASSERT_EQ(got, expected) << "pixel " << p % entry.width << "," << p / entry.width;
        }
        offset += entry.pixel_bytes();
    }
    // Nothing may follow the last picture's pixels.
    EXPECT_EQ(data.size(), offset);
}

}  // namespace
}  // namespace bmp565
