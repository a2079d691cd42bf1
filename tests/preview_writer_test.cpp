// The inspector's previews: the colours the device shows, converted back
// to the same pair, and never written over the source pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "format/device_files.h"
#include "support/inspect_fixture.h"

namespace bmp565 {
namespace {

using namespace inspect_testing;

TEST_F(Inspect, PreviewsShowTheDeviceColoursAndConvertBackToTheSamePair)
{
    // The last one's rows (157,272 bytes) are wider than a quarter of the
    // preview's output buffer.
    convert({{5, 3}, {2, 1}, {0, 0}, {64, 33}, {52424, 6}});
    const testkit::ProcessResult result = inspect({"--bmp", "preview"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(std::string("5 previews written to preview") + kEol), std::string::npos);

    // Picture 0 against the bit-replication rule, pixel by pixel.
    const Bytes data = testkit::read_file(data_path());
    const Bytes bmp = testkit::read_file((work_ / "preview" / "000.bmp").string());
    ASSERT_EQ(bmp.size(), 54u + 16 * 3);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(get_u32le(&bmp[2]), bmp.size());
    EXPECT_EQ(std::string(bmp.begin() + 6, bmp.begin() + 10), "b565") << "the preview's mark, in the reserved fields";
    EXPECT_EQ(get_u32le(&bmp[10]), 54u);
    EXPECT_EQ(get_u32le(&bmp[14]), 40u);
    EXPECT_EQ(get_u32le(&bmp[18]), 5u);
    EXPECT_EQ(get_u32le(&bmp[22]), 3u);  // positive: rows bottom-up
    EXPECT_EQ(get_u16le(&bmp[26]), 1u);
    EXPECT_EQ(get_u16le(&bmp[28]), 24u);
    EXPECT_EQ(get_u32le(&bmp[30]), 0u);
    for (unsigned y = 0; y < 3; ++y) {
        for (unsigned x = 0; x < 5; ++x) {
            const unsigned v = unsigned{data[2 * (y * 5 + x)]} << 8 | data[2 * (y * 5 + x) + 1];
            const unsigned r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
            const std::uint8_t* p = &bmp[54 + (2 - y) * 16 + 3 * x];
            EXPECT_EQ(p[0], (b5 << 3 | b5 >> 2)) << x << "," << y;
            EXPECT_EQ(p[1], (g6 << 2 | g6 >> 4)) << x << "," << y;
            EXPECT_EQ(p[2], (r5 << 3 | r5 >> 2)) << x << "," << y;
        }
        EXPECT_EQ(bmp[54 + y * 16 + 15], 0) << "fill byte";
    }

    // The previews as sources give the identical pair.
    const Bytes table = testkit::read_file(table_path());
    fs::rename(work_ / "BMP_FILE", work_ / "originals");
    fs::rename(work_ / "preview", work_ / "BMP_FILE");
    ASSERT_EQ(testkit::run_program(BMP565_PROGRAM, {}, work_).status, 1);
    EXPECT_EQ(testkit::read_file(table_path()), table);
    EXPECT_TRUE(testkit::read_file(data_path()) == data);
}

TEST_F(Inspect, PreviewsAreNeverWrittenOverTheSourcePictures)
{
    convert({{5, 3}, {2, 1}});
    const Bytes source = testkit::read_file((work_ / "BMP_FILE" / "000.bmp").string());
    const std::string sep(1, fs::path::preferred_separator);
    // The BMP_FILE folder beside the pair, however it is named.
    struct Case {
        std::vector<std::string> args;
        fs::path cwd;
        std::string bmp, folder;  // as named in the message
    };
    std::vector<Case> cases = {
        {{"--bmp", "BMP_FILE"}, work_, "BMP_FILE", "BMP_DATA"},
        {{"--bmp=." + sep + "BMP_FILE" + sep + "."}, work_, "." + sep + "BMP_FILE" + sep + ".", "BMP_DATA"},
        {{"--bmp", "BMP_DATA" + sep + ".." + sep + "BMP_FILE"},
         work_,
         "BMP_DATA" + sep + ".." + sep + "BMP_FILE",
         "BMP_DATA"},
        {{"--bmp", "work" + sep + "BMP_FILE", "work" + sep + "BMP_DATA"},
         scratch_.path(),
         "work" + sep + "BMP_FILE",
         "work" + sep + "BMP_DATA"},
    };
#ifndef _WIN32
    fs::create_directory_symlink(work_ / "BMP_FILE", scratch_.path() / "pictures");
    cases.push_back({{"--bmp", "../pictures"}, work_, "../pictures", "BMP_DATA"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1 % c.args.size()]);
        const testkit::ProcessResult result = testkit::run_program(BMP565_INSPECT, c.args, c.cwd);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, lines({"bmp565-inspect: --bmp " + c.bmp + " is the BMP_FILE folder beside " + c.folder +
                                     ": the previews would replace the pictures the pair was made from; give "
                                     "another folder"}));
        EXPECT_EQ(testkit::read_file((work_ / "BMP_FILE" / "000.bmp").string()), source);
    }
    // The pair's own folder is no source folder.
    const testkit::ProcessResult beside = inspect({"--bmp", "BMP_DATA"});
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_TRUE(fs::exists(work_ / "BMP_DATA" / "001.bmp"));

    // Nor is any file a preview did not write replaced, wherever the pair
    // is: a copy of it elsewhere, previews asked for in the sources' folder.
    fs::create_directories(scratch_.path() / "sd");
    for (const char* file : {"TABLE.BIN", "BMPDATA.BIN"})
        fs::copy_file(work_ / "BMP_DATA" / file, scratch_.path() / "sd" / file);
    const Bytes second = testkit::read_file((work_ / "BMP_FILE" / "001.bmp").string());
    const testkit::ProcessResult copied = inspect({"--bmp", "BMP_FILE", (fs::path("..") / "sd").string()});
    EXPECT_EQ(copied.status, 2);
    EXPECT_EQ(copied.out, "");
    EXPECT_EQ(copied.err, lines({"bmp565-inspect: " + (fs::path("BMP_FILE") / "000.bmp").string() +
                                 " is not a preview bmp565-inspect wrote, and a preview would replace it: give "
                                 "another folder, or move it away"}));
    EXPECT_EQ(testkit::read_file((work_ / "BMP_FILE" / "000.bmp").string()), source);
    EXPECT_EQ(testkit::read_file((work_ / "BMP_FILE" / "001.bmp").string()), second);

    // Previews it wrote are replaced; one file it did not write stops them
    // all, before any is written.
    ASSERT_EQ(inspect({"--bmp", "previews"}).status, 0);
    const testkit::ProcessResult again = inspect({"--bmp", "previews"});
    EXPECT_EQ(again.status, 0) << again.err;
    testkit::write_file(work_ / "previews" / "001.bmp", second);      // a picture of the user's
    testkit::write_file(work_ / "previews" / "notes.txt", Bytes{1});  // no preview's name
    fs::remove(work_ / "previews" / "000.bmp");
    const testkit::ProcessResult mine = inspect({"--bmp", "previews"});
    EXPECT_EQ(mine.status, 2);
    EXPECT_NE(mine.err.find((fs::path("previews") / "001.bmp").string() + " is not a preview"), std::string::npos)
        << mine.err;
    EXPECT_FALSE(fs::exists(work_ / "previews" / "000.bmp"));
    EXPECT_EQ(testkit::read_file((work_ / "previews" / "001.bmp").string()), second);
}

}  // namespace
}  // namespace bmp565
