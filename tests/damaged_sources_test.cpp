// The built converter meeting a source it cannot convert: a damaged
// picture, another format named .bmp, a folder in a picture's place.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/converter_fixture.h"

namespace bmp565 {
namespace {

// Each case damages the third of four pictures in one way. The run must stop there with status 2,
// name the file and the reason, and leave a table and pixel data that hold exactly the two
// pictures before it.
TEST_F(ConverterRun, DamagedSourceStopsTheRunAndKeepsTheEarlierPictures)
{
    struct Case {
        const char* what;
        std::size_t at;  // field to damage, or the length to cut the file to
        std::uint64_t value;
        std::size_t size;  // 0: cut the file instead
        const char* message;
    };
    // Values are written little-endian, so 'P' | 'K' << 8 puts "PK" where "BM" was. The height
    // 0xFFFEFFFF reads as -65537 when signed, one past the limit. A pixel offset of 70000 plus the
    // 64 bytes of pixels gives the 70064 needed.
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
        // A row of 5 pixels takes 15 bytes, filled to 16; four rows make 64, and with the 54
        // header bytes 118.
        Bytes damaged = testkit::make_bmp(sized(5, 4));  // 118 bytes
        // With size 0, `at` is the new length: 100 leaves the header whole and cuts into the
        // pixels, while 30 cuts the header itself.
        if (c.size == 0)
            damaged.resize(c.at);
        else
            testkit::put_le(damaged, c.at, c.value, c.size);
        put(2, damaged);
        put(3, sized(2, 2));  // never looked at
        Expected expected;
        // The damaged picture adds neither a console line nor a table entry, so only these two are
        // expected.
        expected.add(first);
        expected.add(second);

        const testkit::ProcessResult result = run();
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, expected.out);
        // Compared whole, so a second message, such as one about 003.bmp, would fail the test.
        EXPECT_EQ(result.err, source_name(2) + ": " + c.message + kEol);
        expect_files(expected);
    }
}

TEST_F(ConverterRun, AnotherFormatNamedBmpIsNamedWithTheCommandThatConvertsIt)
{
    // A picture saved with the wrong extension, or renamed: named by its
    // signature, even where it is shorter than a BMP header.
    struct Case {
        // A std::string built with an explicit length, because some signatures hold zero bytes at
        // which a plain literal would end: "II*\0" would lose its fourth byte.
        std::string signature;
        const char* format;
    };
    const Case cases[] = {
        {std::string("\x89PNG\r\n\x1a\n", 8), "PNG"},
        {"\xff\xd8\xff\xe0", "JPEG"},
        {"GIF89a", "GIF"},
        {"GIF87a", "GIF"},
        {std::string("II*\0", 4), "TIFF"},
        {std::string("MM\0*", 4), "TIFF"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "WebP"},
        {"qoif", "QOI"},
    };
#ifdef _WIN32
    // Windows has a system tool of its own called convert, so the hint must use ImageMagick's
    // other command name there.
    const std::string command = "magick";
#else
    const std::string command = "convert";
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        put(0, sized(2, 2));
        // 200 bytes is longer than the 54-byte BMP header, the bare signature (4 to 16 bytes)
        // shorter. Both must give the same message, so the signature has to be recognised before
        // the file is refused as too short.
        for (const std::size_t size : {std::size_t{200}, c.signature.size()}) {
            Bytes file(c.signature.begin(), c.signature.end());
            file.resize(size, 0);
            put(1, file);
            const testkit::ProcessResult result = run();
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err, source_name(1) + ": a " + c.format + " picture, not a BMP file (its signature is " +
                                      c.format + "'s); convert it to BMP first, for example with ImageMagick: " +
                                      command + " " + source_name(1) + " BMP3:" + source_name(1) + kEol);
            // The picture before the foreign file is still converted and kept.
            Expected expected;
            expected.add(sized(2, 2));
            expect_files(expected);
        }
    }
    // A near miss is no format: the plain refusal.
    put(1, Bytes{'G', 'I', 'F', '8', '8', 'a', 0, 0});
    EXPECT_EQ(run().err, source_name(1) + ": file is too short for a BMP header: 54 bytes needed, 8 present" + kEol);
}

// A missing number ends the series normally, but a name that exists and cannot be read as a file
// must not pass for such a gap: the status is 2, and the first picture's output stays.
TEST_F(ConverterRun, FolderInPlaceOfASourceIsAnErrorNotTheEndOfTheSeries)
{
    put(0, sized(2, 2));
    // The folder takes the very name 001.bmp, so a check for existence alone would find it.
    fs::create_directory(source(1));
    const testkit::ProcessResult result = run();
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "cannot open " + source_name(1) + ": not a regular file" + kEol);
    Expected expected;
    expected.add(sized(2, 2));
    // The first picture's line is still printed, and nothing is printed for the folder on standard
    // output.
    EXPECT_EQ(result.out, expected.out);
    expect_files(expected);
}

}  // namespace
}  // namespace bmp565
