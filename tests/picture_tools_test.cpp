// Pictures written by real tools (ImageMagick, ffmpeg, Pillow) in every
// depth and subtype they offer, converted and checked against each tool's
// own decoding truncated to RGB565, or against the colour rule where the
// tool widens channels another way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "format/device_files.h"
#include "support/reference_bmp.h"
#include "support/scratch.h"

namespace bmp565 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const char* const kPython = "/usr/bin/python3";  // Debian's, where python3-pil installs

// True when the shell reports exit status 0. For a pipeline that is the status of its last
// command, so a probe ending in "grep -q ImageMagick" passes only if the version text holds that
// name.
bool tool_works(const std::string& probe)
{
    return std::system((probe + " >/dev/null 2>&1").c_str()) == 0;
}

// Fills in placeholders such as {png}, replacing each occurrence. The search starts again from the
// beginning after a replacement, so a value must not contain its own placeholder or the loop would
// not end. Names absent from the text are ignored, which lets the caller pass all three paths for
// any command.
std::string replaced(std::string text, const std::map<std::string, std::string>& names)
{
    for (const auto& [name, value] : names)
        for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
    return text;
}

// What a tool wrote: the information header's size, the depth and the
// compression (0 none, 1 RLE8, 3 bit fields), as the README's tools table has them.
struct Written {
    unsigned header;
    unsigned bits;
    unsigned compression;
    bool operator==(const Written& other) const
    {
        return header == other.header && bits == other.bits && compression == other.compression;
    }
};

// Lets a failed EXPECT_EQ print both sides in words instead of as raw bytes. It has to stay in the
// namespace of Written for the test library to find it.
std::ostream& operator<<(std::ostream& out, const Written& w)
{
    return out << "header " << w.header << " bytes, " << w.bits << " bits, compression " << w.compression;
}

// Reads the fields straight from the file's bytes, independently of the converter, so the table of
// cases is checked against what the tool really wrote. A file too short for a field makes at()
// throw, which fails the test.
Written written(const Bytes& file)
{
    // Little-endian read, from the highest byte down: 7C 00 00 00 at 14 gives 124.
    const auto le = [&](std::size_t at, int bytes) {
        unsigned value = 0;
        for (int b = bytes - 1; b >= 0; --b) value = value << 8 | file.at(at + static_cast<std::size_t>(b));
        return value;
    };
    // The information header follows the 14-byte file header and begins with its own size. That
    // size decides where the depth is: after 16-bit width, height and planes it is at 24, after
    // 32-bit width and height it is at 28.
    const unsigned header = le(14, 4);
    if (header == 12) return {header, le(24, 2), 0};  // OS/2 1.x: 16-bit sizes, no compression field
    return {header, le(28, 2), le(30, 4)};
}

// One command to run, with what its file must look like and how to get the expected pixels. decode
// must be "" and not null when there is no oracle, because the test reads its first character.
struct Case {
    const char* tool;
    const char* make;  // writes {out}, from {png} (opaque) or {alpha} (with transparency)
    Written wrote;
    const char* decode;  // the tool's own decoding of {in} to raw RGB24 in {raw}; "" when it widens another way
};

// The three decoders write the same layout, rows of R, G, B bytes without fill, so one loop in the
// test reads them all. ffmpeg needs -y because {raw} is the same file for each picture, and
// -nostdin keeps it from waiting for input.
const char* const kImageMagickDecode = "/usr/bin/convert {in} -depth 8 rgb:{raw}";
const char* const kFfmpegDecode = "ffmpeg -nostdin -loglevel error -y -i {in} -f rawvideo -pix_fmt rgb24 {raw}";
const char* const kPillowDecode =
    "/usr/bin/python3 -c \"from PIL import Image; "
    "open('{raw}', 'wb').write(Image.open('{in}').convert('RGB').tobytes())\"";

// ImageMagick and ffmpeg widen 4-bit channels by shifting (0xF to 0xF0), not
// to full scale: those pictures are held to the rule instead.
const Case kCases[] = {
    {"imagemagick", "/usr/bin/convert {png} {out}", {124, 24, 0}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} BMP3:{out}", {40, 24, 0}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} -colors 200 {out}", {124, 8, 1}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} -colors 200 BMP3:{out}", {40, 8, 1}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} -colors 200 -compress RLE {out}", {124, 8, 1}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} -colors 16 {out}", {124, 4, 0}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} -colors 3 {out}", {124, 4, 0}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} -colors 2 {out}", {124, 1, 0}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} -monochrome {out}", {108, 1, 0}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {alpha} {out}", {124, 32, 3}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} -define bmp:subtype=RGB565 {out}", {124, 16, 3}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} -define bmp:subtype=RGB555 {out}", {124, 16, 3}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {alpha} -define bmp:subtype=ARGB1555 {out}", {124, 16, 3}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {alpha} -define bmp:subtype=ARGB4444 {out}", {124, 16, 3}, ""},
    // The 16-bit subtypes on the other kind of picture: 5-6-5 and 5-5-5 on one
    // with transparency come out as 32 bits, 1-5-5-5 and 4-4-4-4 on an opaque one as 24.
    {"imagemagick", "/usr/bin/convert {alpha} -define bmp:subtype=RGB565 {out}", {124, 32, 3}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {alpha} -define bmp:subtype=RGB555 {out}", {124, 32, 3}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} -define bmp:subtype=ARGB1555 {out}", {124, 24, 0}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} -define bmp:subtype=ARGB4444 {out}", {124, 24, 0}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} bmp2:{out}", {12, 24, 0}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} -colors 200 bmp2:{out}", {12, 8, 0}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} -colors 16 bmp2:{out}", {12, 4, 0}, kImageMagickDecode},
    {"imagemagick", "/usr/bin/convert {png} -monochrome bmp2:{out}", {12, 1, 0}, kImageMagickDecode},
    {"ffmpeg", "ffmpeg -nostdin -loglevel error -y -i {alpha} -pix_fmt bgra {out}", {40, 32, 0}, kFfmpegDecode},
    {"ffmpeg", "ffmpeg -nostdin -loglevel error -y -i {png} -pix_fmt bgr24 {out}", {40, 24, 0}, kFfmpegDecode},
    {"ffmpeg", "ffmpeg -nostdin -loglevel error -y -i {png} -pix_fmt rgb565le {out}", {40, 16, 3}, kFfmpegDecode},
    {"ffmpeg", "ffmpeg -nostdin -loglevel error -y -i {png} -pix_fmt rgb555le {out}", {40, 16, 0}, kFfmpegDecode},
    {"ffmpeg", "ffmpeg -nostdin -loglevel error -y -i {png} -pix_fmt rgb444le {out}", {40, 16, 3}, ""},
    {"ffmpeg", "ffmpeg -nostdin -loglevel error -y -i {png} -pix_fmt pal8 {out}", {40, 8, 0}, kFfmpegDecode},
    {"ffmpeg", "ffmpeg -nostdin -loglevel error -y -i {png} -pix_fmt gray {out}", {40, 8, 0}, kFfmpegDecode},
    {"ffmpeg", "ffmpeg -nostdin -loglevel error -y -i {png} -pix_fmt monob {out}", {40, 1, 0}, kFfmpegDecode},
    {"pillow",
     "/usr/bin/python3 -c \"from PIL import Image; Image.open('{png}').convert('1').save('{out}')\"",
     {40, 1, 0},
     kPillowDecode},
    {"pillow",
     "/usr/bin/python3 -c \"from PIL import Image; Image.open('{png}').convert('L').save('{out}')\"",
     {40, 8, 0},
     kPillowDecode},
    {"pillow",
     "/usr/bin/python3 -c \"from PIL import Image; Image.open('{png}').convert('P').save('{out}')\"",
     {40, 8, 0},
     kPillowDecode},
    {"pillow",
     "/usr/bin/python3 -c \"from PIL import Image; Image.open('{png}').quantize(7).save('{out}')\"",
     {40, 8, 0},
     kPillowDecode},
    {"pillow",
     "/usr/bin/python3 -c \"from PIL import Image; Image.open('{png}').convert('RGB').save('{out}')\"",
     {40, 24, 0},
     kPillowDecode},
    {"pillow",
     "/usr/bin/python3 -c \"from PIL import Image; Image.open('{alpha}').convert('RGBA').save('{out}')\"",
     {40, 32, 0},
     kPillowDecode},
};

// Makes one picture for each case whose tool is present, converts them all in a single run, then
// walks the table and the pixel data in step with the cases. One run for all also checks that the
// pictures are packed one after another in the order of their names.
TEST(PictureTools, EveryKindTheyWriteConvertsToTheirOwnDecodingInRgb565)
{
    const std::map<std::string, bool> tools = {
        {"imagemagick", tool_works("/usr/bin/convert -version | grep -q ImageMagick")},
        {"ffmpeg", tool_works("ffmpeg -version")},
        {"pillow", tool_works(std::string(kPython) + " -c 'import PIL'")},
    };
    for (const auto& [tool, works] : tools) {
        if (works) continue;
        // In CI a missing tool fails the test instead of quietly narrowing it. Elsewhere only that
        // tool's cases are left out.
        if (std::getenv("CI") != nullptr) FAIL() << tool << " is required in CI";
        std::printf("skipping the %s pictures: not installed (Debian: imagemagick, ffmpeg, python3-pil)\n",
                    tool.c_str());
    }
    // ImageMagick also draws the source pictures that the ffmpeg and Pillow cases start from, so
    // without it no case can run.
    if (!tools.at("imagemagick")) GTEST_SKIP() << "ImageMagick makes the source pictures; install imagemagick";

    testkit::ScratchDir scratch;
    const fs::path work = scratch.path() / "work";
    fs::create_directories(work / "BMP_FILE");
    fs::create_directories(work / "BMP_DATA");
    // An odd width, so rows of every depth carry fill; transparency from
    // nothing to opaque across the picture.
    const std::string png = (scratch.path() / "source.png").string();
    const std::string alpha = (scratch.path() / "alpha.png").string();
    // The "!" makes ImageMagick take 71x45 exactly; without it the size is only a limit and the
    // proportions are kept, which would break the width and height checks below.
    ASSERT_EQ(std::system(("/usr/bin/convert rose: -resize 71x45! " + png).c_str()), 0);
    ASSERT_EQ(std::system(("/usr/bin/convert " + png + " -alpha set -channel A -fx 'i/w' +channel " + alpha).c_str()),
              0);

    // made[i] is the case behind picture i and table entry i. Because skipped tools add nothing,
    // the file numbers have no gaps and the index still fits all three. The pointers stay valid
    // since kCases is static.
    std::vector<const Case*> made;
    for (const Case& c : kCases) {
        if (!tools.at(c.tool)) continue;
        char name[32];
        // Three digits with leading zeros keep the order of the names equal to the order of the
        // cases: 002 sorts before 010.
        std::snprintf(name, sizeof name, "%03zu.bmp", made.size());
        const std::string out = (work / "BMP_FILE" / name).string();
        const std::string command = replaced(c.make, {{"{png}", png}, {"{alpha}", alpha}, {"{out}", out}});
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        made.push_back(&c);
    }

    const testkit::ProcessResult result = testkit::run_program(BMP565_PROGRAM, {}, work);
    ASSERT_EQ(result.status, 1) << result.err;
    const Bytes table = testkit::read_file((work / "BMP_DATA" / "TABLE.BIN").string());
    const Bytes data = testkit::read_file((work / "BMP_DATA" / "BMPDATA.BIN").string());
    // Fatal, because the loop below decodes entry i by address and would read past the table if
    // there were fewer entries than pictures.
    ASSERT_EQ(table.size(), kEntrySize * made.size());

    // Where the next picture has to start. It grows by each entry's own byte count, so a gap or an
    // overlap shows up at the next entry, and bytes left over at the end show up in the last
    // check.
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < made.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%03zu.bmp", i);
        const std::string source = (work / "BMP_FILE" / name).string();
        const Bytes file = testkit::read_file(source);
        SCOPED_TRACE(made[i]->make);
        EXPECT_EQ(written(file), made[i]->wrote) << "the README's tools table says what each tool writes";
        const ImageTableEntry entry = ImageTableEntry::decode(table.data() + kEntrySize * i);
        EXPECT_EQ(entry.width, 71);
        EXPECT_EQ(entry.height, 45);
        EXPECT_EQ(entry.data_offset, offset);
        // Has to come before the pixels are compared: data is indexed below without a bounds
        // check.
        ASSERT_LE(offset + entry.pixel_bytes(), data.size());

        std::vector<std::uint16_t> expected;
        // With a decoder, the tool's own 8-bit channels are cut to RGB565 and must match. Without
        // one, the test's reference decoder supplies the pixels.
        if (*made[i]->decode != '\0') {
            const std::string raw = (scratch.path() / "oracle.rgb").string();
            const std::string command = replaced(made[i]->decode, {{"{in}", source}, {"{raw}", raw}});
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            const Bytes rgb = testkit::read_file(raw);
            // Three bytes a pixel, 3 x 71 x 45 = 9585. Fatal because the next loop reads whole
            // triples and the comparison takes its length from them.
            ASSERT_EQ(rgb.size(), std::size_t{3} * entry.width * entry.height);
            // The raw file holds R, G, B in that order, while rgb565 is handed the blue byte
            // first, hence the descending indexes.
            for (std::size_t p = 0; p < rgb.size(); p += 3) expected.push_back(rgb565(rgb[p + 2], rgb[p + 1], rgb[p]));
        } else {
            const testkit::ReferencePicture reference = testkit::reference_decode(file);
            ASSERT_TRUE(reference.accepted) << reference.why;
            expected = reference.pixels;
        }
        // wrong counts the differing pixels and first keeps the position of the earliest. One
        // summary line is reported for a picture instead of up to 3195 failures.
        std::size_t wrong = 0, first = 0;
        for (std::size_t p = 0; p < expected.size(); ++p) {
            // The pixel data is stored high byte first: F8 00 is 0xF800. Reading it the other way
            // round would give 0x00F8.
            const unsigned got = unsigned{data[offset + 2 * p]} << 8 | data[offset + 2 * p + 1];
            // The order of the two conditions matters: the count rises only for a differing pixel,
            // and first is set only while the count was still 0.
            if (got != expected[p] && wrong++ == 0) first = p;
        }
        // Turns the index into column and row: pixel 100 in a picture 71 wide is 29,1.
        EXPECT_EQ(wrong, 0u) << "first at pixel " << first % entry.width << "," << first / entry.width;
        offset += entry.pixel_bytes();
    }
    // Nothing may follow the last picture's pixels.
    EXPECT_EQ(data.size(), offset);
}

// Pictures of other formats saved as .bmp: the run names the format and a
// command, and that command, run as printed, makes a picture it converts.
TEST(PictureTools, AnotherFormatNamedBmpGetsACommandThatConvertsIt)
{
    if (!tool_works("/usr/bin/convert -version")) {
        if (std::getenv("CI") != nullptr) FAIL() << "ImageMagick is required in CI";
        GTEST_SKIP() << "ImageMagick writes the pictures; install imagemagick";
    }
    testkit::ScratchDir scratch;
    const fs::path work = scratch.path() / "work";
    // BMP_DATA is made once and kept, while BMP_FILE is made anew for each format.
    fs::create_directories(work / "BMP_DATA");
    const std::pair<const char*, const char*> formats[] = {
        {"png", "PNG"}, {"jpeg", "JPEG"}, {"gif", "GIF"}, {"tiff", "TIFF"}, {"webp", "WebP"}};
    // Ends just after "convert ", so that what follows in the message is the arguments alone and
    // another path to the program can be put before them.
    const std::string marker = "for example with ImageMagick: convert ";
    for (const auto& [coder, format] : formats) {
        SCOPED_TRACE(format);
        // Clears the picture converted in the previous round, so that each format starts with a
        // single file, 000.bmp, in the wrong format.
        fs::remove_all(work / "BMP_FILE");
        fs::create_directories(work / "BMP_FILE");
        const std::string out = (work / "BMP_FILE" / "000.bmp").string();
        // The "png:" style prefix sets the format written and overrides the .bmp ending, which
        // would otherwise make ImageMagick write a real BMP.
        ASSERT_EQ(std::system(("/usr/bin/convert rose: -resize 71x45! " + std::string(coder) + ":" + out).c_str()), 0);
        const testkit::ProcessResult refused = testkit::run_program(BMP565_PROGRAM, {}, work);
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find(std::string("a ") + format + " picture, not a BMP file"), std::string::npos)
            << refused.err;
        const std::size_t at = refused.err.find(marker);
        // Fatal, because the substr below counts from this position, up to the end of the line.
        ASSERT_NE(at, std::string::npos) << refused.err;
        // As printed, with Debian's ImageMagick for the program's name.
        const std::string command =
            "cd '" + work.string() + "' && /usr/bin/convert " +
            refused.err.substr(at + marker.size(), refused.err.find('\n', at) - at - marker.size());
        // Run from the work directory, as a user following the message would. The cd affects only
        // the shell that system() starts, so the test's own directory stays as it was.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // The same run that returned 2 must now return 1 and list one picture in its original
        // size, which shows that the suggested command replaced or supplied a file the converter
        // accepts.
        const testkit::ProcessResult converted = testkit::run_program(BMP565_PROGRAM, {}, work);
        EXPECT_EQ(converted.status, 1) << converted.err;
        EXPECT_EQ(converted.out, "000.BMP\txsize 71 ,ysize 45 \n");
    }
}

}  // namespace
}  // namespace bmp565
