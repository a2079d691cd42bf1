// Runs the built converter in scratch working directories.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/converter_fixture.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bmp565 {
namespace {

// Runs the bmp565 program as a separate process on files laid out in a scratch folder, and checks
// its exit status, its console text and the two output files. Tests write numbered pictures into
// BMP_FILE with put or put_named, gather in an Expected object, in the same order, what those
// pictures must produce, and then compare through run or expect_completed_run. Exit status 1
// stands for a run that went through, even one that found no picture, 2 for a run stopped by an
// error, and 0 for help or version text. Tests that loop over cases clear or rewrite the folder
// themselves, because the fixture prepares it once per test and not once per case.
TEST_F(ConverterRun, NoFirstPictureGivesTheMessageAndEmptiesOldOutputs)
{
    // Old outputs with recognisable bytes, so that the size checks at the end show they were
    // emptied and not merely absent from the start.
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
    // Existence is checked before size because file_size throws on a file that is not there, which
    // would hide the real failure.
    EXPECT_TRUE(fs::exists(table_path()));
    EXPECT_TRUE(fs::exists(data_path()));
    EXPECT_EQ(fs::file_size(table_path()), 0u);
    EXPECT_EQ(fs::file_size(data_path()), 0u);
}

// A missing picture folder is treated differently from an empty one: the console line is the same,
// but the status is 2 instead of 1 and the old table and pixel data keep their bytes.
TEST_F(ConverterRun, WithoutAPictureFolderNothingIsConvertedAndNoFileChanged)
{
    // The pair of an earlier run stays whole: nothing could replace it.
    const std::string missing = "." + kSep + "BMP_FILE is missing: nothing was converted, and no file was changed";
    // The error text holds the working folder's path, which changes from run to run, so a case
    // gives just the fixed text before it and after it. An empty err_end means the message names
    // no path.
    struct Case {
        const char* what;
        std::vector<std::string> folders, files;  // in the working folder, beside BMP_DATA
        std::string err_start, err_end;
    };
    const Case cases[] = {
        {"nothing like it",
         {},
         {},
         missing + kEol + "bmp565 runs in the folder that holds BMP_FILE and BMP_DATA, not in ",
         kEol},
        {"names like it",
         {"BMP_FILES", "pictures"},
         {"bmp-file.txt"},
         missing + "; ",
         " holds BMP_FILES" + kSep +
             " and bmp-file.txt, which look like it: the pictures must be in a folder named "
             "BMP_FILE" +
             kEol},
        {"a file of that name",
         {},
         {"BMP_FILE"},
         "." + kSep + "BMP_FILE is not a folder: nothing was converted, and no file was changed" + kEol,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's own BMP_FILE would defeat the test, so the whole working folder goes and
        // BMP_DATA alone is made again.
        fs::remove_all(work_);
        fs::create_directories(work_ / "BMP_DATA");
        // Each lookalike folder holds a real BMP_FILE one level down. The expected message still
        // calls BMP_FILE missing and does not list the folder "pictures", so what lies inside a
        // subfolder must not count.
        for (const std::string& folder : c.folders) fs::create_directories(work_ / folder / "BMP_FILE");
        for (const std::string& file : c.files) testkit::write_file((work_ / file).string(), Bytes{'B', 'M'});
        testkit::write_file(table_path().string(), Bytes(48, 1));
        testkit::write_file(data_path().string(), Bytes(1000, 2));
        const testkit::ProcessResult result = run();
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, std::string("There is no BMP file!!!") + kEol);
        // rfind with position 0 can match at the very start and nowhere else, so a result of 0
        // means the text begins with err_start. Printing the whole text on failure shows what came
        // instead.
        EXPECT_EQ(result.err.rfind(c.err_start, 0), 0u) << result.err;
        // Without this check a short message could satisfy both the start and the end with the
        // same characters, and the path between them would go unnoticed.
        EXPECT_GE(result.err.size(), c.err_start.size() + c.err_end.size()) << result.err;
        // The min keeps the subtraction from wrapping round when the message is shorter than
        // err_end; substr would then throw out_of_range and end the test before the comparison
        // could report anything.
        EXPECT_EQ(result.err.substr(result.err.size() - std::min(result.err.size(), c.err_end.size())), c.err_end)
            << result.err;
        if (!c.err_end.empty()) {  // where it ran
            EXPECT_NE(result.err.find(work_.filename().string()), std::string::npos) << result.err;
        }
        EXPECT_EQ(table(), Bytes(48, 1));
        EXPECT_EQ(data(), Bytes(1000, 2));
    }
}

// Lowercase and mixed-case folder names must work on both platforms. The part for Linux then adds
// a second spelling, which a Windows file system would normally take for the same folder and so
// could not hold.
TEST_F(ConverterRun, FoldersNamedInAnotherLetterCaseAreFoundAsWindowsFindsThem)
{
    // Windows finds bmp_file as BMP_FILE by itself; the Linux build looks for it.
    fs::remove_all(work_);
    fs::create_directories(work_ / "bmp_file");
    fs::create_directories(work_ / "Bmp_Data");
    Expected expected;
    for (unsigned i = 0; i < 2; ++i) {
        const BmpPicture picture = sized(3 + i, 2);
        testkit::write_file((work_ / "bmp_file" / ("00" + std::to_string(i) + ".bmp")).string(),
                            testkit::make_bmp(picture));
        expected.add(picture);
    }
    const testkit::ProcessResult result = run();
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, expected.out);
    EXPECT_EQ(result.err, "");
    // Read through the mixed-case path itself, since table() and data() look under the usual
    // folder name, which does not exist here on a case-sensitive file system.
    EXPECT_EQ(testkit::read_file((work_ / "Bmp_Data" / "TABLE.BIN").string()), expected.table);
    EXPECT_EQ(testkit::read_file((work_ / "Bmp_Data" / "BMPDATA.BIN").string()), expected.data);
#ifndef _WIN32
    // Two such names for either folder: which one is meant is not clear,
    // and nothing is changed.
    struct Case {
        const char* folder;
        const char* other;
        std::string err;
    };
    const Case cases[] = {
        {"bmp_file", "BMP_file",
         "./BMP_FILE is missing, and BMP_file and bmp_file differ from it only in letter case: keep one of them\n"},
        {"Bmp_Data", "bmp_data",
         "./BMP_DATA is missing, and Bmp_Data and bmp_data differ from it only in letter case: keep one of them\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other);
        // The second folder stays empty. Its mere presence must stop the run, because the choice
        // between the two spellings is unclear whatever they contain.
        fs::create_directories(work_ / c.other);
        const testkit::ProcessResult twice = run();
        EXPECT_EQ(twice.status, 2);
        EXPECT_EQ(twice.out, "");
        EXPECT_EQ(twice.err, c.err);
        // The table of the run before is still there in full, so the unclear name was noticed
        // before any output was emptied.
        EXPECT_EQ(testkit::read_file((work_ / "Bmp_Data" / "TABLE.BIN").string()), expected.table);
        // Removed again so that the next case, and the damaged picture after the loop, start from
        // one spelling of each folder. fs::remove deletes a folder only when it is empty, as this
        // one is.
        fs::remove(work_ / c.other);
    }
    // A picture's message names the folder as it is.
    testkit::write_file((work_ / "bmp_file" / "002.bmp").string(), Bytes{'B', 'M'});
    EXPECT_EQ(run().err, "./bmp_file/002.bmp: file is too short for a BMP header: 54 bytes needed, 2 present\n");
#endif
}

// Index 2 is left out on purpose: 000 and 001 are converted, while 003 is valid but lies past the
// gap and so must appear in the hint and not in the outputs.
TEST_F(ConverterRun, StopsAtTheFirstGapAndReplacesOldOutputs)
{
    // Far longer than the new files. The two pictures, 3 by 2 and 4 by 3, give 18 pixels or 36
    // bytes of pixel data, so a run that overwrote without truncating would leave old bytes
    // behind.
    testkit::write_file(table_path().string(), Bytes(4000, 1));
    testkit::write_file(data_path().string(), Bytes(100000, 2));
    Expected expected;
    for (unsigned i = 0; i < 2; ++i) {
        const BmpPicture picture = sized(3 + i, 2 + i);
        put(i, picture);
        expected.add(picture);
    }
    put(3, sized(4, 4));
    expect_completed_run(
        expected, std::string("stopped at 002.bmp, which is missing: 003.bmp after it was not converted") + kEol);
}

// Sizes are padded on the right to three characters, so 20 is followed by one space and 1 by two,
// while 1000 and 65535 are printed whole and simply make the line longer.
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
    // These three lines are spelled out by hand so that a mistake in how Expected builds its
    // console text cannot hide the same mistake in the program. They stand for a padded size, the
    // first size of four digits and the largest width.
    EXPECT_EQ(result.out.rfind(std::string("000.BMP\txsize 20 ,ysize 10 ") + kEol, 0), 0u);
    EXPECT_NE(result.out.find(std::string("005.BMP\txsize 1000,ysize 1  ") + kEol), std::string::npos);
    EXPECT_NE(result.out.find(std::string("009.BMP\txsize 65535,ysize 1  ") + kEol), std::string::npos);
    EXPECT_EQ(result.out, expected.out);
    expect_files(expected);
}

// Help and version requests must leave even stale outputs alone, while an unknown argument earns a
// line on standard error and the conversion goes on as if it had not been given.
TEST_F(ConverterRun, HelpAndVersionTouchNoFileAndOtherArgumentsAreIgnored)
{
    put(0, sized(7, 3));
    // An ordinary run supplies the reference, so the cases with ignored arguments are compared
    // with what the program itself does without arguments.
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
    // The version request is honoured even after another word, as in the case that starts with
    // BMP_DATA. "--help=1" is not taken for help: it is reported as ignored, and the picture is
    // converted with status 1.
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
        // A 7 by 3 picture converts to 21 pixels of two bytes, which is 42 bytes as well. The size
        // alone could therefore not tell an old file from a new one, and the checks compare
        // contents.
        testkit::write_file(data_path().string(), Bytes(42, 2));
        const testkit::ProcessResult result = run(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        if (c.out_start.empty()) {
            EXPECT_EQ(result.out, plain.out);
            EXPECT_EQ(table(), plain_table);
            EXPECT_EQ(data(), plain_data);
        } else {
            // The start is enough here, because the usage text goes on after its first line; the
            // parts a user needs are looked for at the end of the test.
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
    // The usage must point to the manual of its own platform and not mention the other's, so a
    // text shared by both builds would fail here.
    EXPECT_EQ(usage_text.find(elsewhere), std::string::npos);
}

// A stream opened in text mode on Windows turns line feeds into pairs, drops carriage returns and
// may stop at Ctrl-Z. A single file opened that way, whether source or output, would change or
// shorten the bytes compared here.
TEST_F(ConverterRun, BytesThatLookLikeTextPassUnchanged)
{
    // Tab, line feed, carriage return, Ctrl-Z and space in pixels, in the
    // fill and in header fields (a width of 10, a height of 13, a pixel
    // array at 26 + 256 * 10 after a palette-sized gap).
    const std::uint8_t values[] = {9, 10, 13, 26, 32};
    BmpPicture picture = sized(10, 13);
    // make_bmp puts the gap after the 54 header bytes, so the pixels start at 54 + 2532 = 2586.
    // That is 0x0A1A, stored as the bytes 1A 0A, which places Ctrl-Z and a line feed inside the
    // offset field.
    picture.gap = 26 + 256 * 10 - 54;
    // A width of 10 gives rows of 30 bytes, which need two fill bytes each, so this value really
    // occurs in the file.
    picture.fill = 0x1A;
    // Each channel steps through the five values with its own multiplier, so the neighbours of a
    // byte vary and pairs such as 13 followed by 10 can come up. The values are captured by
    // reference, which holds because the picture does not outlive the array.
    picture.pixel = [&](std::uint32_t x, std::uint32_t y) {
        return testkit::Bgr{values[(x + y) % 5], values[(x + 2 * y + 1) % 5], values[(3 * x + y + 2) % 5]};
    };
    Bytes file = testkit::make_bmp(picture);
    // Changed after the file is built, because make_bmp fills in the field itself. The conversion
    // must still match the unchanged picture.
    file[2] = 0x0D;  // file size field: unused
    file[3] = 0x0A;
    put(0, file);
    put(1, sized(0x0A, 0x1A));
    Expected expected;
    expected.add(picture);
    expected.add(sized(0x0A, 0x1A));
    expect_completed_run(expected);
}

// The series ends at 999.bmp because names have three digits. A valid 1000.bmp lies beside it, so
// a loop running one step too far would convert it and add an entry, while the right result is a
// hint.
TEST_F(ConverterRun, ConvertsAThousandPicturesAndNeverProbesIndexOneThousand)
{
    Expected expected;
    for (unsigned i = 0; i < 1000; ++i) {
        // The widths 1 to 3 and heights 1 and 2 repeat every six pictures, which keeps a thousand
        // files tiny while neighbouring entries still differ, so a swapped or repeated picture
        // shows up.
        const BmpPicture picture = sized(1 + i % 3, 1 + i % 2);
        put(i, picture);
        expected.add(picture);
    }
    testkit::write_file((work_ / "BMP_FILE" / "1000.bmp").string(), testkit::make_bmp(sized(2, 2)));
    expect_completed_run(expected, std::string("1000.bmp is beyond the limit of 1000 pictures (000.bmp to 999.bmp): "
                                               "not converted") +
                                       kEol);
}

// The hints explain why pictures were left out. They never change the conversion itself: each case
// still expects a completed run with exactly the first names converted.
TEST_F(ConverterRun, HintsOnStandardErrorWhenTheSeriesEndsEarly)
{
    const std::string rule = "; the pictures must be named 000.bmp, 001.bmp, ... (three digits)";
    const std::string none = std::string("There is no BMP file!!!") + kEol;
    const std::string sep = kSep;
    // The names are written in the order given, and the first `converted` of them must be the ones
    // the run reaches, counted from 000.bmp without a gap. A case that breaks this order would
    // expect the wrong pictures.
    struct Case {
        const char* what;
        std::vector<std::string> names;  // files in BMP_FILE
        std::size_t converted;           // the first names that are converted
        std::string hint;                // "" for none
        const char* folder = nullptr;    // a subfolder in BMP_FILE
    };
    // Up to three misnamed files are listed in full, and four are cut to two names and "2 more".
    // The case with b.txt before a.txt expects them the other way round, so the listing must not
    // depend on the order in which files were made. A gap and misnamed files together give two
    // lines, the gap first.
    const Case cases[] = {
        {"empty folder", {}, 0, ""},
        {"no leading zeros",
         {"0.bmp", "1.bmp", "2.bmp", "10.bmp"},
         0,
         "BMP_FILE holds 0.bmp, 1.bmp and 2 more (numbers without leading zeros)" + rule},
        {"a hidden extension typed again",
         {"000.bmp.bmp", "001.bmp.bmp"},
         0,
         "BMP_FILE holds 000.bmp.bmp and 001.bmp.bmp (names ending in .bmp.bmp: the extension was typed where it was "
         "hidden)" +
             rule},
        {"another format",
         {"000.png", "001.png", "notes.txt"},
         0,
         "BMP_FILE holds 000.png, 001.png and notes.txt (.png files, which are not BMP pictures)" + rule},
        {"four digits", {"0000.bmp"}, 0, "BMP_FILE holds 0000.bmp (numbers of more than three digits)" + rule},
        {"a subfolder and others",
         {"b.txt", "a.txt"},
         0,
         "BMP_FILE holds a.txt, b.txt and pictures" + sep + rule,
         "pictures"},
        {"a gap before several",
         {"000.bmp", "001.bmp", "003.bmp", "005.bmp", "006.bmp"},
         2,
         "stopped at 002.bmp, which is missing: 003.bmp and 2 more after it were not converted"},
        {"pictures past 999 after a gap",
         {"000.bmp", "1000.bmp", "1001.bmp", "1002.bmp"},
         1,
         "1000.bmp, 1001.bmp and 1002.bmp are beyond the limit of 1000 pictures (000.bmp to 999.bmp): not "
         "converted"},
        {"a gap, then a picture and numbers of other lengths",
         {"000.bmp", "001.bmp", "5.bmp", "0005.bmp", "003.bmp"},
         2,
         "stopped at 002.bmp, which is missing: 003.bmp after it was not converted" + std::string(kEol) +
             "BMP_FILE also holds 0005.bmp and 5.bmp (numbers without leading zeros), not converted" + rule},
        {"no gap, other files", {"000.bmp", "001.bmp", "notes.txt", "1.txt"}, 2, ""},
        // Misnamed after pictures that were converted.
        {"a short number beside",
         {"000.bmp", "001.bmp", "notes.txt", "01.bmp"},
         2,
         "BMP_FILE also holds 01.bmp (numbers without leading zeros), not converted" + rule},
        {"numbers without zeros after 000.bmp",
         {"000.bmp", "1.bmp", "2.bmp"},
         1,
         "BMP_FILE also holds 1.bmp and 2.bmp (numbers without leading zeros), not converted" + rule},
        {"two digits after ten pictures",
         {"000.bmp", "001.bmp", "002.bmp", "003.bmp", "004.bmp", "005.bmp", "006.bmp", "007.bmp", "008.bmp", "009.bmp",
          "10.bmp", "11.bmp"},
         10,
         "BMP_FILE also holds 10.bmp and 11.bmp (numbers without leading zeros), not converted" + rule},
        {"a doubled extension and another format",
         {"000.bmp", "001.bmp.bmp", "002.png"},
         1,
         "BMP_FILE also holds 002.png and 001.bmp.bmp (names ending in .bmp.bmp: the extension was typed where it "
         "was hidden), not converted" +
             rule},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work_);
        // Called by hand because googletest runs it once per test; after remove_all the working
        // folders have to be made again before the next files can be written.
        SetUp();
        Expected expected;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            // The width grows with the position in the list, 2 for the first name, 3 for the
            // second and so on, so converting the wrong file gives a different console line and
            // different data.
            const BmpPicture picture = sized(2 + static_cast<std::uint32_t>(i), 2);
            // Even names such as notes.txt and 000.png receive valid BMP contents, so a file can
            // be passed over for its name alone and not because it failed to parse.
            put_named(c.names[i], testkit::make_bmp(picture));
            if (i < c.converted) expected.add(picture);
        }
        if (c.folder != nullptr) fs::create_directory(work_ / "BMP_FILE" / c.folder);
        // A run that converts nothing prints the fixed line in place of the list of pictures, and
        // Expected starts out empty.
        if (c.converted == 0) expected.out = none;
        expect_completed_run(expected, c.hint.empty() ? "" : c.hint + kEol);
    }
}

// The console line always shows the uppercase form 000.BMP, whatever the case on disk, while error
// messages on a case-sensitive file system must give the name as it is stored so that the user can
// find the file.
TEST_F(ConverterRun, NamesThatDifferOnlyInLetterCaseAreFoundAsWindowsFindsThem)
{
    // Windows finds 000.BMP as 000.bmp by itself; the Linux build looks for it.
    Expected expected;
    const char* names[] = {"000.BMP", "001.Bmp", "002.bmp"};
    for (unsigned i = 0; i < 3; ++i) {
        const BmpPicture picture = sized(3 + i, 2);
        put_named(names[i], testkit::make_bmp(picture));
        expected.add(picture);  // console lines 000.BMP, 001.BMP, 002.BMP
    }
    expect_completed_run(expected);

    // A damaged one is named as it is on disk.
    put_named("003.bMp", Bytes{'B', 'M'});
    const testkit::ProcessResult damaged = run();
    EXPECT_EQ(damaged.status, 2);
    EXPECT_EQ(damaged.out, expected.out);
#ifndef _WIN32
    EXPECT_EQ(damaged.err, "." + kSep + "BMP_FILE" + kSep +
                               "003.bMp: file is too short for a BMP header: 54 bytes needed, 2 present" + kEol);

    // Two such names: which one is meant is not clear.
    fs::remove(work_ / "BMP_FILE" / "003.bMp");
    put_named("003.BMP", testkit::make_bmp(sized(2, 2)));
    put_named("003.Bmp", testkit::make_bmp(sized(2, 2)));
    const testkit::ProcessResult twice = run();
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(twice.out, expected.out);
    EXPECT_EQ(twice.err, source_name(3) +
                             " is missing, and 003.BMP and 003.Bmp differ from it only in letter case: "
                             "keep one of them" +
                             kEol);
    // The unclear name at index 3 ends the run with status 2, but the three pictures before it
    // stay converted in both output files.
    expect_files(expected);
#endif
}

TEST_F(ConverterRun, TopDownAndLongHeaderPicturesConvertExactly)
{
    Expected expected;
    // Rows stored from the top are marked by a negative height in the file, so both the order of
    // the rows and the sign of the printed height are at stake.
    BmpPicture top_down = sized(9, 7);
    top_down.top_down = true;
    BmpPicture v5 = sized(6, 5);
    v5.info_header_size = 124;
    BmpPicture v4_palette = sized(3, 4);
    v4_palette.info_header_size = 108;
    // 1024 bytes is the size of a palette of 256 entries of four bytes. These 24-bit pixels do not
    // use one, so the reader must go by the pixel offset and not assume that the pixels follow the
    // header.
    v4_palette.gap = 1024;
    for (const BmpPicture& picture : {top_down, v5, v4_palette}) {
        // The table holds one entry per picture added so far, so its size divided by the size of
        // an entry gives the next free index: 0, 1 and 2 in this loop.
        put(static_cast<unsigned>(expected.table.size() / kEntrySize), picture);
        expected.add(picture);
    }
    expect_completed_run(expected);  // height shown as 7, not -7
}

// One run over five kinds of pixel storage in turn, so that a palette, bit masks or a row order
// left over from one picture would spoil the next. The expected bytes come from decoding the
// finished file, not from the picture's description.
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
    // Each row is one run of 13 pixels followed by the end-of-line code 0, 0. Multiplying y by 17
    // puts the same number in both halves of the byte, for example 5 * 17 = 0x55, so the whole row
    // has colour y.
    for (unsigned y = 0; y < 6; ++y) pictures[1].rle.insert(pictures[1].rle.end(), {13, std::uint8_t(y * 17), 0, 0});
    // The code 0, 1 ends the compressed picture and must come after the last row.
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
    // A converted pixel takes two bytes, so 16384 pixels fill 32768 bytes exactly and 16385 need
    // 32770, more than the block. At 5461 pixels a row takes 10922 bytes: three rows leave two
    // bytes unused, and seven rows are passed on as three, three and one.
    const std::uint32_t widths[][2] = {{16384, 3}, {5461, 7}, {16385, 3}, {7, 5}, {16383, 4}, {1, 1}};
    Expected expected;
    for (unsigned i = 0; i < std::size(widths); ++i) {
        BmpPicture picture = sized(widths[i][0], widths[i][1]);
        // The multipliers make neighbouring pixels and rows differ, and adding i makes the
        // pictures differ, so a row handed on twice or out of place is seen. The index is captured
        // by copy because the picture keeps the function.
        picture.value = [i](std::uint32_t x, std::uint32_t y) { return (x * 7 + y * 131 + i) % 256; };
        // Every second picture uses a palette, so the 24-bit and the 8-bit row decoders alternate
        // over the same block within one run.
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
    // The count is the see-through columns times the four rows, so two columns give 8 and five
    // give 20. A fourth byte that is 0 throughout counts as unused when no mask names it, but the
    // same zeros count as transparent, 24 of 24, once a mask declares them to be alpha.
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
        // The case is captured by copy, so the returned picture does not depend on the loop's
        // reference. The limits keep the colour part below 0x7000 or 0xF00000: in 4-4-4-4 its top
        // four bits are at most 6, and combining them with 0x7 or 0xF gives exactly the alpha the
        // case asks for.
        p.value = [c](std::uint32_t x, std::uint32_t y) {
            return (x * 0x1234 + y * 0x567) % (c.bits == 16 ? 0x7000 : 0xF00000) |
                   (x < c.columns ? c.see_through : c.opaque);
        };
        return p;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work_);
        SetUp();
        const Bytes file = testkit::make_bmp(picture(c));
        put(0, file);
        Expected expected;
        expected.add_decoded(file);  // converted as stored, alpha or none
        expect_completed_run(expected, c.counted == 0 ? ""
                                                      : source_name(0) + ": " + std::to_string(c.counted) +
                                                            " of 24 pixels are not opaque" + rest + kEol);
    }
    // Several pictures: still one line.
    fs::remove_all(work_);
    SetUp();
    Expected expected;
    for (unsigned i = 0; i < 3; ++i) {
        // Pictures 0 and 2 have 8 such pixels each, and the opaque one between them has none. The
        // line therefore names the first, counts one more and gives a total of 16, without
        // counting picture 1.
        const Bytes file = testkit::make_bmp(picture(cases[i == 1 ? 0 : 2]));
        put(i, file);
        expected.add_decoded(file);
    }
    expect_completed_run(expected, source_name(0) + " and 1 more pictures have pixels that are not opaque (16 in all)" +
                                       rest + " (and so for each)" + kEol);
#ifndef _WIN32
    // Named as it is on disk, so that the command finds it: 000.BMP, taken
    // for 000.bmp.
    fs::remove_all(work_);
    SetUp();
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

// The offset 0x90000000 does not fit a signed 32-bit number, so a position kept in one would turn
// negative, and seeking to it would fail or land in the wrong place.
TEST_F(ConverterRun, PixelsBeyondTwoGigabytesAreReached)
{
    // A small picture behind a 2.25 GiB gap: a sparse file, so the disk
    // holds only its few real bytes, but every position is past 2^31.
    BmpPicture picture = sized(7, 3);
    const Bytes compact = testkit::make_bmp(picture);
    const std::uint64_t offset = 0x90000000;
    // Only the 54 header bytes are written first, with the offset changed; resize_file then
    // stretches the file up to that offset, and the append puts the pixels exactly there. Writing
    // the pixels before the resize would leave them at byte 54.
    Bytes header(compact.begin(), compact.begin() + 54);
    testkit::put_le(header, testkit::field::pixel_offset, offset, 4);
    put(0, header);
    fs::resize_file(source(0), offset);
    {
        std::ofstream out(source(0), std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(compact.data() + 54),
                  static_cast<std::streamsize>(compact.size() - 54));
    }
    // Checks the test's own file before the run. The 7 by 3 picture has rows of 21 bytes filled to
    // 24, so 72 bytes must follow the gap.
    ASSERT_EQ(fs::file_size(source(0)), offset + compact.size() - 54);
    Expected expected;
    expected.add(picture);
    expect_completed_run(expected);
}

// An unreadable picture ends the series with status 2, unlike a gap, which ends it with status 1.
// What was converted before it is kept, and the good picture after it is not reached.
TEST_F(ConverterRun, DamagedSourceStopsTheRunAndKeepsTheEarlierPictures)
{
    struct Case {
        const char* what;
        std::size_t at;  // field to damage, or the length to cut the file to
        std::uint64_t value;
        std::size_t size;  // 0: cut the file instead
        const char* message;
    };
    // The undamaged file has four rows of 15 bytes filled to 16, which with 54 header bytes makes
    // 118. Moving the offset to 70000 therefore asks for 70064 bytes. The height 0xFFFEFFFF read
    // as a signed number is -65537, one beyond the limit.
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
        // All four sources are written again for each case. Nothing has to be deleted between
        // cases, because the file names stay the same and the damaged one is overwritten.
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

TEST_F(ConverterRun, AnotherFormatNamedBmpIsNamedWithTheCommandThatConvertsIt)
{
    // A picture saved with the wrong extension, or renamed: named by its
    // signature, even where it is shorter than a BMP header.
    struct Case {
        std::string signature;
        const char* format;
    };
    // The lengths are given wherever a signature contains a zero byte, since a string made from
    // the plain literal would end there and "II*" would lose its fourth byte.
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
    const std::string command = "magick";
#else
    const std::string command = "convert";
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        put(0, sized(2, 2));
        // Tried once padded to 200 bytes and once as the bare signature. The second is shorter
        // than the 54 bytes of a BMP header, so the signature has to be looked at before the
        // complaint about the length.
        for (const std::size_t size : {std::size_t{200}, c.signature.size()}) {
            Bytes file(c.signature.begin(), c.signature.end());
            file.resize(size, 0);
            put(1, file);
            const testkit::ProcessResult result = run();
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err, source_name(1) + ": a " + c.format + " picture, not a BMP file (its signature is " +
                                      c.format + "'s); convert it to BMP first, for example with ImageMagick: " +
                                      command + " " + source_name(1) + " BMP3:" + source_name(1) + kEol);
            Expected expected;
            expected.add(sized(2, 2));
            expect_files(expected);
        }
    }
    // A near miss is no format: the plain refusal.
    put(1, Bytes{'G', 'I', 'F', '8', '8', 'a', 0, 0});
    EXPECT_EQ(run().err, source_name(1) + ": file is too short for a BMP header: 54 bytes needed, 8 present" + kEol);
}

// Something does exist under the name 001.bmp, so treating it as a gap would end the run quietly
// with status 1 and hide the problem.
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

// The output folder is never made by the program. Standard output stays empty although 000.bmp is
// valid, which shows that the outputs are opened before the first picture is converted.
TEST_F(ConverterRun, MissingOutputFolderStopsBeforeAnySource)
{
    put(0, sized(2, 2));
    // fs::remove deletes a folder only when it is empty, which holds here because no run has
    // written to it yet.
    fs::remove(work_ / "BMP_DATA");
    const testkit::ProcessResult result = run();
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "cannot create " + kTableName + ": No such file or directory" + kEol +
                              "bmp565 runs in the folder that holds BMP_FILE and BMP_DATA, and BMP_DATA must exist" +
                              kEol);
    EXPECT_FALSE(fs::exists(work_ / "BMP_DATA"));
}

// Both outputs have to be usable before either is changed. Otherwise a blocked table beside a
// fresh pixel data file, or the other way round, would leave a pair that does not belong together.
TEST_F(ConverterRun, AnOutputThatCannotBeOpenedLeavesBothFilesAsTheyWere)
{
    put(0, sized(2, 2));
#ifndef _WIN32
    // Permissions do not hold back root: the run is then made by nobody.
    const bool as_root = geteuid() == 0;
    // The other user must be able to create and write files in this folder; without that, each
    // case would fail for the folder's permissions and not for its own reason.
    if (as_root) fs::permissions(work_ / "BMP_DATA", fs::perms::all, fs::perm_options::add);
#endif
    const Bytes old_bytes(48, 7);
    // in_use: held open by another program that lets no one write to it
    // (Windows); fifo_with_reader: a FIFO whose reader is already there, so
    // that opening it for writing succeeds at once.
    // locked: held as another run holds it (Linux: its advisory lock, which
    // the inspector writing previews takes too; Windows: open for writing,
    // letting no one else write).
    enum class Block { folder, read_only, in_use, fifo, fifo_with_reader, dangling_link, locked };
    const std::string in_use =
        ": in use by another program (a second run of bmp565, or bmp565-inspect writing previews)";
    struct Case {
        const char* what;
        bool table_blocked;  // else the pixel data file is
        Block block;
        bool other_absent;  // the other file does not exist yet, and must not be made
        std::string err;    // after the file's name
    };
    const std::string link_target = "/nonexistent/dir/T";
    const std::vector<Case> cases = {
        {"a table another run holds", true, Block::locked, false, in_use},
        {"a pixel data file another run holds, no table yet", false, Block::locked, true, in_use},
        {"a folder as the table", true, Block::folder, false, ": Is a directory"},
        {"a folder as the pixel data", false, Block::folder, false, ": Is a directory"},
#ifdef _WIN32
        // What a read-only file is to a Linux run (under Wine, run by root, a
        // read-only file is written all the same).
        {"a table in use", true, Block::in_use, false, in_use},
        {"a pixel data file in use", false, Block::in_use, false, in_use},
        {"a pixel data file in use, no table yet", false, Block::in_use, true, in_use},
#else
        // (Wine run by root writes a read-only file, as root can.)
        {"a read-only table", true, Block::read_only, false, ": Permission denied"},
        {"a read-only pixel data file", false, Block::read_only, false, ": Permission denied"},
        {"a read-only pixel data file, no table yet", false, Block::read_only, true, ": Permission denied"},
        {"a FIFO as the table", true, Block::fifo, false, ": not a regular file"},
        {"a FIFO as the pixel data, no table yet", false, Block::fifo, true, ": not a regular file"},
        {"a FIFO with its reader as the pixel data", false, Block::fifo_with_reader, false, ": not a regular file"},
        {"a link whose target cannot be created", true, Block::dangling_link, false,
         std::string(": No such file or directory") + kEol + kTableName + " is a link to " + link_target +
             ", which cannot be created"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& p : {table_path(), data_path()}) {
            std::error_code ignored;
            // Files made read-only by the case before get their permissions back, so that they can
            // be removed. With nofollow a dangling link is not followed to its absent target, and
            // errors are ignored because either file may not exist.
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ignored);
            fs::remove_all(p);
        }
        const fs::path blocked = c.table_blocked ? table_path() : data_path();
        const fs::path other = c.table_blocked ? data_path() : table_path();
        // Writable by whoever runs the converter, unless the case says otherwise.
        const auto open_to_all = [](const fs::path& p) { fs::permissions(p, fs::perms::all, fs::perm_options::add); };
        if (!c.other_absent) {
            testkit::write_file(other.string(), old_bytes);
            open_to_all(other);
        }
        int holder = -1;  // the other program's open file
        switch (c.block) {
            case Block::folder:
                fs::create_directory(blocked);
                break;
            case Block::read_only:
                testkit::write_file(blocked.string(), old_bytes);
                fs::permissions(blocked, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                fs::perm_options::remove);
                break;
#ifdef _WIN32
            case Block::in_use:
                testkit::write_file(blocked.string(), old_bytes);
                // Opened for reading while denying others the right to write, as a viewer might
                // do. The converter's attempt to open the file for writing then fails for as long
                // as this descriptor is open.
                holder = _wsopen(blocked.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR);
                ASSERT_GE(holder, 0);
                break;
            case Block::locked:
                testkit::write_file(blocked.string(), old_bytes);
                holder = _wsopen(blocked.c_str(), _O_WRONLY | _O_BINARY, _SH_DENYWR);
                ASSERT_GE(holder, 0);
                break;
#else
            case Block::fifo:
            case Block::fifo_with_reader:
                // The mode given to mkfifo is reduced by the umask, so the permissions are widened
                // afterwards; otherwise the other user could be refused before the file type
                // matters.
                ASSERT_EQ(mkfifo(blocked.c_str(), 0666), 0);
                open_to_all(blocked);
                if (c.block == Block::fifo_with_reader) {
                    // Opening the reading end without O_NONBLOCK would wait for a writer, and the
                    // writer is started only later, so the test would hang here.
                    holder = ::open(blocked.c_str(), O_RDONLY | O_NONBLOCK);
                    ASSERT_GE(holder, 0);
                }
                break;
            case Block::dangling_link:
                fs::create_symlink(link_target, blocked);
                break;
            case Block::locked:
                testkit::write_file(blocked.string(), old_bytes);
                open_to_all(blocked);
                holder = ::open(blocked.c_str(), O_RDONLY);
                ASSERT_GE(holder, 0);
                // A shared lock blocks a request for an exclusive one but not for another shared
                // one, so the run must ask for the exclusive lock to be turned away. A descriptor
                // opened for reading is enough to hold it.
                ASSERT_EQ(flock(holder, LOCK_SH), 0);
                break;
#endif
            default:
                // Reached when a case names a kind of block that this platform's part of the
                // switch does not set up. FAIL also returns from the test, so the converter is not
                // run against a file that was never blocked.
                FAIL();
        }
#ifndef _WIN32
        const testkit::ProcessResult result =
            // A FIFO opened as it would wait for a reader: a watchdog of its own.
            as_root
                ? testkit::run_program("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", BMP565_PROGRAM},
                                       work_, {}, "", testkit::kHangLimit)
                : run({}, testkit::kHangLimit);
#else
        const testkit::ProcessResult result = run();
#endif
        // The holder stays open until the run is over, since closing it earlier would drop the
        // lock, the sharing mode or the FIFO's reader that the case is about.
        if (holder >= 0) {
#ifdef _WIN32
            _close(holder);
#else
            // The reader got nothing.
            char byte;
            if (c.block != Block::locked) {
                // A FIFO with no writer left reads as 0, the end of the data, and any byte written
                // would give 1. Locked files are left out because they are ordinary files whose
                // old bytes can be read.
                EXPECT_LE(::read(holder, &byte, 1), 0);
            }
            ::close(holder);
#endif
        }
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // The link's target does not exist, so opening it amounts to creating a file, and the
        // message says so. The other blocked files are there already.
        const char* verb = c.block == Block::dangling_link ? "cannot create " : "cannot write ";
        EXPECT_EQ(result.err, verb + (c.table_blocked ? kTableName : kDataName) + c.err + kEol);
        // The absent file must not be left behind empty: the program may have had to create the
        // table before it found the pixel data blocked.
        if (c.other_absent) {
            EXPECT_FALSE(fs::exists(other));
        } else {
            EXPECT_EQ(testkit::read_file(other.string()), old_bytes);
        }
        // Folders, FIFOs and the link have no old bytes to compare. The other three are ordinary
        // files and must keep theirs.
        if (c.block == Block::read_only || c.block == Block::in_use || c.block == Block::locked) {
            EXPECT_EQ(testkit::read_file(blocked.string()), old_bytes);
        }
    }
}

#ifndef _WIN32
TEST_F(ConverterRun, AnOutputLinkIsFollowed)
{
    // A link a user made to put the pixel data elsewhere: the file it
    // names is created there.
    fs::create_directory(work_ / "elsewhere");
    // A relative link is resolved from the folder that holds it, so the path climbs out of
    // BMP_DATA before it enters the other folder.
    fs::create_symlink(fs::path("..") / "elsewhere" / "PIXELS.BIN", data_path());
    put(0, sized(3, 2));
    Expected expected;
    expected.add(sized(3, 2));
    expect_completed_run(expected);
    // The link itself has to survive. A program that wrote a new file and renamed it over the old
    // name would replace the link and leave the user's chosen place empty.
    EXPECT_TRUE(fs::is_symlink(data_path()));
    // Six pixels of two bytes each make 12 bytes, so the pixel data really went to the link's
    // target.
    EXPECT_EQ(fs::file_size(work_ / "elsewhere" / "PIXELS.BIN"), 12u);
}
#endif

}  // namespace
}  // namespace bmp565
