// bmp565-inspect's --header and --c-array: their output built with the
// host's C and C++ compilers under strict warnings, checked against the
// pair; and what is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "support/scratch.h"

namespace bmp565 {
namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch directory in which the converter has already made a pair from
// three pictures, so inspect() can name files relative to work_. Picture 1 has width 0 and adds no
// pixel data. At two bytes a pixel the data is 70 + 0 + 78 = 148 bytes, and picture 2 starts at
// 70, the same place as picture 1.
class PackOutputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(work_ / "BMP_FILE");
        fs::create_directories(work_ / "BMP_DATA");
        const std::uint32_t sizes[][2] = {{7, 5}, {0, 4}, {13, 3}};
        for (unsigned k = 0; k < 3; ++k) {
            testkit::BmpPicture picture;
            picture.width = sizes[k][0];
            picture.height = sizes[k][1];
            testkit::write_file(work_ / "BMP_FILE" / ("00" + std::to_string(k) + ".bmp"), testkit::make_bmp(picture));
        }
        // Status 1, not 0, is what the converter returns here for a good run. A fatal failure in
        // SetUp keeps the test body from running without a pair.
        ASSERT_EQ(testkit::run_program(BMP565_PROGRAM, {}, work_).status, 1);
    }

    testkit::ProcessResult inspect(const std::vector<std::string>& args) const
    {
        return testkit::run_program(BMP565_INSPECT, args, work_);
    }

    // Must stay declared before work_, whose initialiser calls scratch_.path(): members are
    // initialised in the order of their declaration.
    testkit::ScratchDir scratch_;
    fs::path work_ = scratch_.path() / "work";
};

#ifdef BMP565_C_COMPILER
TEST_F(PackOutputs, HeaderAndCArraysBuildAsC99AndCppAndHoldThePair)
{
    struct Case {
        bool cpp;
        std::string prefix;  // "" for the default
        bool named;
    };
    // Each language is built once with names and once without, and once with the default prefix
    // and once with a given one. The mixed-case "Logos" shows that the arrays keep the prefix as
    // written while the macros take it in upper case.
    const Case cases[] = {{false, "", false}, {false, "Logos", true}, {true, "", true}, {true, "ui_pack", false}};
    const std::vector<std::string> warnings = {"-Wall", "-Wextra", "-Wpedantic", "-Wconversion", "-Werror"};
    for (const Case& c : cases) {
        SCOPED_TRACE((c.cpp ? "C++, prefix " : "C99, prefix ") + c.prefix);
        std::vector<std::string> args = {"--header", "pack.h", "--c-array", "pack.c"};
        if (!c.prefix.empty()) args.insert(args.end(), {"--prefix", c.prefix});
        if (c.named) args.insert(args.end(), {"--names", "first,Second,THIRD"});
        const testkit::ProcessResult written = inspect(args);
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(written.err, "");

        const std::string prefix = c.prefix.empty() ? "pictures" : c.prefix;
        std::string upper = prefix;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF. "Logos" becomes "LOGOS", which check_pack.c joins to _PACK_ID to get
        // LOGOS_PACK_ID.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // The device library is C in both; the checker and the arrays are
        // built in the language of the case.
        std::vector<std::string> compile = warnings;
        // "-I." finds the pack.h just written, since the compiler runs in work_. PACK and
        // PACK_UPPER are passed as bare identifiers, without quotes, because the checker pastes
        // them into names.
        compile.insert(compile.end(), {"-I.", "-I" BMP565_DEVICE_DIR, "-DPACK=" + prefix, "-DPACK_UPPER=" + upper});
        if (c.named) compile.push_back("-DNAMED");
        std::vector<std::string> library = warnings;
        library.insert(library.end(), {"-std=c99", "-c", BMP565_DEVICE_DIR "/bmp565_device.c", "-o", "device.o"});
        const testkit::ProcessResult device = testkit::run_program(BMP565_C_COMPILER, library, work_);
        ASSERT_EQ(device.status, 0) << device.err;
        // "-x" holds for the inputs after it, so it forces the language on pack.c despite its
        // suffix. "-x none" then restores detection by suffix; without it device.o would be
        // compiled as source text instead of linked.
        compile.insert(compile.end(), {c.cpp ? "-std=c++17" : "-std=c99", "-x", c.cpp ? "c++" : "c",
                                       BMP565_CHECK_PACK_SOURCE, "pack.c", "-x", "none", "device.o", "-o", "check"});
        const testkit::ProcessResult built =
            testkit::run_program(c.cpp ? BMP565_CXX_COMPILER : BMP565_C_COMPILER, compile, work_);
        ASSERT_EQ(built.status, 0) << built.err;
        EXPECT_EQ(built.err, "");
        const testkit::ProcessResult checked = testkit::run_program((work_ / "check").string(), {}, work_);
        EXPECT_EQ(checked.status, 0) << checked.out;
        EXPECT_EQ(checked.out, "failures: 0\n");
        // The checker wrote table.out and pixels.out from the compiled arrays into its working
        // directory, so equality here shows that no byte changed on the way through the C source.
        EXPECT_EQ(testkit::read_text(work_ / "table.out"), testkit::read_text(work_ / "BMP_DATA" / "TABLE.BIN"));
        EXPECT_EQ(testkit::read_text(work_ / "pixels.out"), testkit::read_text(work_ / "BMP_DATA" / "BMPDATA.BIN"));
    }
}
#endif

TEST_F(PackOutputs, HeaderStatesWhatTheReportPrints)
{
    const testkit::ProcessResult report = inspect({"--header", "pack.h", "--prefix", "ui"});
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string header = testkit::read_text(work_ / "pack.h");
    // Reproducible, and written again over the file it wrote: the same
    // pair gives the same bytes.
    ASSERT_EQ(inspect({"--header", "pack.h", "--prefix", "ui", "--c-array", "pack.c"}).status, 0);
    const std::string source = testkit::read_text(work_ / "pack.c");
    ASSERT_EQ(inspect({"--header", "pack.h", "--prefix", "ui", "--c-array", "pack.c"}).status, 0);
    // The first run wrote no arrays and the later ones did, so this also shows that asking for
    // --c-array leaves the header's bytes alone.
    EXPECT_EQ(testkit::read_text(work_ / "pack.h"), header);
    EXPECT_EQ(testkit::read_text(work_ / "pack.c"), source);
    EXPECT_FALSE(fs::exists(work_ / "pack.h.part"));
    const std::size_t at = report.out.find("CRC-32: table ");
    ASSERT_NE(at, std::string::npos);
    // The searched text is 14 characters long and the table's CRC-32 is 8 digits, ending at 22. ",
    // pixel data " takes 13 more, so the second CRC-32 starts at 35. A change in the report's
    // wording means changing these offsets.
    const std::string table_crc = report.out.substr(at + 14, 8), pixels_crc = report.out.substr(at + 35, 8);
    // The line break added to each line stops a longer value from matching: "UI_COUNT 3" would
    // otherwise be found in "UI_COUNT 30". The sizes follow from SetUp: 48 bytes of table for 3
    // pictures, 148 of pixel data, and offset 70 after the 7 x 5 picture.
    for (const std::string& line : std::vector<std::string>{
             "#define UI_COUNT 3", "#define UI_TABLE_SIZE 48u", "#define UI_PIXELS_SIZE 148u",
             "#define UI_TABLE_CRC32 0x" + table_crc + "u", "#define UI_PIXELS_CRC32 0x" + pixels_crc + "u",
             "#define UI_PACK_ID {3u, 48u, 0x" + table_crc + "u, 148u, 0x" + pixels_crc + "u}", "#define UI_2_WIDTH 13",
             "#define UI_2_HEIGHT 3", "#define UI_2_OFFSET 70u", "#ifndef UI_PACK_H",
             "extern const uint8_t ui_pixels[] UI_STORAGE;"})
        EXPECT_NE(header.find(line + "\n"), std::string::npos) << line;
}

TEST_F(PackOutputs, RefusesPairsWithProblemsAndOptionsThatCannotBeMet)
{
    struct Case {
        std::vector<std::string> args;
        std::string error;  // the line on standard error, after "bmp565-inspect: "
    };
    const std::string usage = "; try bmp565-inspect --help";
    // The clashes come from different sources. "logo" and "LOGO" are equal once in upper case;
    // "a_WIDTH" as a picture's name gives the same macro as the width of picture "a"; and "align"
    // meets a macro the header defines for itself. The count error needs the pair, which holds 3
    // pictures.
    const Case cases[] = {
        {{"--header"}, "--header needs a file" + usage},
        {{"--c-array="}, "--c-array needs a file" + usage},
        {{"--header", "p.h", "--prefix", "9lives"},
         "--prefix needs a C identifier (letters, digits and _, not first a digit)" + usage},
        {{"--header", "p.h", "--names=a,,b"},
         "--names needs names of letters, digits and _, separated by commas: ''" + usage},
        {{"--header", "p.h", "--names", "a,b"}, "--names gives 2 names for 3 pictures: p.h not written"},
        {{"--header", "p.h", "--names", "logo,LOGO,x"},
         "the header would define PICTURES_LOGO twice (--prefix and "
         "--names): p.h not written"},
        {{"--header", "p.h", "--names", "a_WIDTH,a,b"},
         "the header would define PICTURES_A_WIDTH twice (--prefix "
         "and --names): p.h not written"},
        {{"--header", "p.h", "--names", "a,align,b"},
         "the header would define PICTURES_ALIGN twice (--prefix and "
         "--names): p.h not written"},
        {{"--header", "p.h", "--c-array", "p.h"}, "--header and --c-array name the same file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const testkit::ProcessResult result = inspect(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "bmp565-inspect: " + c.error + testkit::kEol);
        EXPECT_FALSE(fs::exists(work_ / "p.h"));
    }
    // A file of the pair is never written over.
    const std::string table = testkit::read_text(work_ / "BMP_DATA" / "TABLE.BIN");
    // Built with fs::path so that the separator is the host's, since the expected message repeats
    // the argument as it was given.
    const fs::path table_path = fs::path("BMP_DATA") / "TABLE.BIN";
    const testkit::ProcessResult over = inspect({"--c-array", table_path.string()});
    EXPECT_EQ(over.status, 2);
    EXPECT_EQ(over.err,
              "bmp565-inspect: " + table_path.string() + " is a file of the pair: give another name" + testkit::kEol);
    EXPECT_EQ(testkit::read_text(work_ / "BMP_DATA" / "TABLE.BIN"), table);

    // A pair with problems: the report as ever, then nothing written and
    // status 2, so that a build stops instead of taking it in.
    fs::resize_file(work_ / "BMP_DATA" / "BMPDATA.BIN", 100);
    // Cut to 100 bytes, the pixel file ends inside picture 2, which spans 70 to 148. This step
    // comes last because it spoils the pair for any check after it. The report goes to standard
    // output and the refusal alone to standard error.
    const testkit::ProcessResult damaged = inspect({"--header", "p.h", "--c-array", "p.c"});
    EXPECT_EQ(damaged.status, 2);
    EXPECT_NE(damaged.out.find("problem: "), std::string::npos);
    EXPECT_EQ(damaged.err,
              std::string("bmp565-inspect: the pair is not consistent: p.h and p.c not written") + testkit::kEol);
    EXPECT_FALSE(fs::exists(work_ / "p.h"));
    EXPECT_FALSE(fs::exists(work_ / "p.c"));
    EXPECT_FALSE(fs::exists(work_ / "p.h.part"));
}

}  // namespace
}  // namespace bmp565
