// The built converter finding its folders and pictures: names in another
// letter case, folders missing or misnamed, and the hints when the series
// ends early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/converter_fixture.h"

namespace bmp565 {
namespace {

// Each test lays out a working folder by hand, runs the converter in it and compares exit status,
// console text, standard error and the two output files. Most expectations sit in tables of cases,
// and a loop rebuilds or tidies the folder between cases so that no row sees the names of another.
// An Expected object collects the pictures that should be converted, in run order, and from them
// yields the console lines and file contents. Status 1 marks a completed run, even one that found
// no picture; status 2 marks a run that was refused or broke off.
TEST_F(ConverterRun, WithoutAPictureFolderNothingIsConvertedAndNoFileChanged)
{
    // The pair of an earlier run stays whole: nothing could replace it.
    const std::string missing = "." + kSep + "BMP_FILE is missing: nothing was converted, and no file was changed";
    // The message is matched by its two ends because the text between them names the working
    // folder, which lies in a scratch directory.
    struct Case {
        const char* what;
        std::vector<std::string> folders, files;  // in the working folder, beside BMP_DATA
        std::string link;                         // BMP_FILE as a link to this, where not empty
        std::string err_start, err_end;
    };
    // Ends its line here, unlike the text for a missing folder, which a row may continue on the
    // same line with "; " or close with kEol.
    const std::string not_a_folder =
        "." + kSep + "BMP_FILE is not a folder: nothing was converted, and no file was changed" + kEol;
    const Case cases[] = {
        {"nothing like it",
         {},
         {},
         "",
         missing + kEol + "bmp565 runs in the folder that holds BMP_FILE and BMP_DATA, not in ",
         kEol},
        {"names like it",
         {"BMP_FILES", "pictures"},
         {"bmp-file.txt"},
         "",
         missing + "; ",
         " holds BMP_FILES" + kSep +
             " and bmp-file.txt, which look like it: the pictures must be in a folder named "
             "BMP_FILE" +
             kEol},
        // The run is where it should be: the hint names what is in the way.
        {"a file of that name",
         {},
         {"BMP_FILE"},
         "",
         not_a_folder,
         " holds a file named BMP_FILE where a folder is needed: the pictures must be in a folder of that name" +
             std::string(kEol)},
#ifndef _WIN32
        {"a link of that name to a missing folder",
         {},
         {},
         "pictures",
         not_a_folder,
         " holds a link named BMP_FILE where a folder is needed: the pictures must be in a folder of that name" +
             std::string(kEol)},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work_);
        // BMP_DATA is made by hand: start_afresh() would call SetUp() and create the very BMP_FILE
        // that must be absent.
        fs::create_directories(work_ / "BMP_DATA");
        // Each listed folder gets a BMP_FILE of its own, so the right name exists one level down
        // while the working folder still lacks it.
        for (const std::string& folder : c.folders) fs::create_directories(work_ / folder / "BMP_FILE");
        for (const std::string& file : c.files) testkit::write_file((work_ / file).string(), Bytes{'B', 'M'});
        // The target is relative to the link's own folder, and its row creates no "pictures", so
        // the link leads nowhere.
        if (!c.link.empty()) fs::create_symlink(c.link, work_ / "BMP_FILE");
        // Two different fill bytes and lengths stand in for an earlier pair: a run that truncates,
        // rewrites or swaps either file fails the comparisons at the end of the loop.
        testkit::write_file(table_path().string(), Bytes(48, 1));
        testkit::write_file(data_path().string(), Bytes(1000, 2));
        const testkit::ProcessResult result = run();
        EXPECT_EQ(result.status, 2);
        // The console line is the same as for an empty BMP_FILE, which ends with status 1; the
        // status and standard error tell the two apart.
        EXPECT_EQ(result.out, std::string("There is no BMP file!!!") + kEol);
        // rfind with position 0 can match just at the start, so this asks whether the message
        // begins with err_start.
        EXPECT_EQ(result.err.rfind(c.err_start, 0), 0u) << result.err;
        // Keeps the two ends from being matched by the same characters: the message must be long
        // enough to hold both side by side.
        EXPECT_GE(result.err.size(), c.err_start.size() + c.err_end.size()) << result.err;
        // A failed EXPECT does not end the test, so this line also runs on a message shorter than
        // err_end; min then makes the offset 0 instead of letting the unsigned subtraction wrap
        // and substr throw.
        EXPECT_EQ(result.err.substr(result.err.size() - std::min(result.err.size(), c.err_end.size())), c.err_end)
            << result.err;
        if (!c.err_end.empty()) {  // where it ran
            EXPECT_NE(result.err.find(work_.filename().string()), std::string::npos) << result.err;
        }
        EXPECT_EQ(table(), Bytes(48, 1));
        EXPECT_EQ(data(), Bytes(1000, 2));
    }
}

TEST_F(ConverterRun, FoldersNamedInAnotherLetterCaseAreFoundAsWindowsFindsThem)
{
    // Windows finds bmp_file as BMP_FILE by itself; the Linux build looks for it.
    fs::remove_all(work_);
    fs::create_directories(work_ / "bmp_file");
    fs::create_directories(work_ / "Bmp_Data");
    Expected expected;
    for (unsigned i = 0; i < 2; ++i) {
        const BmpPicture picture = sized(3 + i, 2);
        // The "00" prefix gives three digits for a single-digit index only.
        testkit::write_file((work_ / "bmp_file" / ("00" + std::to_string(i) + ".bmp")).string(),
                            testkit::make_bmp(picture));
        // add() numbers the entry by how many the table already holds, so pictures must be added
        // in the order the run meets them.
        expected.add(picture);
    }
    const testkit::ProcessResult result = run();
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, expected.out);
    EXPECT_EQ(result.err, "");
    // The path is spelled out because table() and data() look in BMP_DATA, a different name where
    // letter case counts.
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
    // The messages list the two names in byte order, capitals first, not in order of creation:
    // bmp_file is there before BMP_file but is named after it.
    const Case cases[] = {
        {"bmp_file", "BMP_file",
         "./BMP_FILE is missing, and BMP_file and bmp_file differ from it only in letter case: keep one of them\n"},
        {"Bmp_Data", "bmp_data",
         "./BMP_DATA is missing, and Bmp_Data and bmp_data differ from it only in letter case: keep one of them\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other);
        // The second folder stays empty, so its name alone must be enough to stop the run.
        fs::create_directories(work_ / c.other);
        const testkit::ProcessResult twice = run();
        EXPECT_EQ(twice.status, 2);
        EXPECT_EQ(twice.out, "");
        EXPECT_EQ(twice.err, c.err);
        EXPECT_EQ(testkit::read_file((work_ / "Bmp_Data" / "TABLE.BIN").string()), expected.table);
        // Removed before the next row, which would otherwise meet two pairs of names. fs::remove
        // throws on a folder that is not empty, so a run that wrote into this one would fail the
        // test too.
        fs::remove(work_ / c.other);
    }
    // A picture's message names the folder as it is.
    testkit::write_file((work_ / "bmp_file" / "002.bmp").string(), Bytes{'B', 'M'});
    EXPECT_EQ(run().err, "./bmp_file/002.bmp: file is too short for a BMP header: 54 bytes needed, 2 present\n");
#endif
}

TEST_F(ConverterRun, HintsOnStandardErrorWhenTheSeriesEndsEarly)
{
    // Has no line end: the loop adds one after the whole hint, and a hint of two lines carries the
    // first kEol inside it.
    const std::string rule = "; the pictures must be named 000.bmp, 001.bmp, ... (three digits)";
    const std::string none = std::string("There is no BMP file!!!") + kEol;
    const std::string sep = kSep;
    struct Case {
        const char* what;
        std::vector<std::string> names;  // files in BMP_FILE
        // Counts from the front of names, so a row must list its convertible pictures first and in
        // number order: 000, 001, 003 with 2 expects the first two.
        std::size_t converted;           // the first names that are converted
        std::string hint;                // "" for none
        const char* folder = nullptr;    // a subfolder in BMP_FILE
    };
    // The rows also fix how names are listed: up to three in full, but four as two "and 2 more";
    // sorted, so b.txt and a.txt come out as a.txt, b.txt. Unrelated files such as notes.txt are
    // mentioned when nothing was converted, and pass in silence once the series has ended without
    // a gap.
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
        start_afresh();
        Expected expected;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            // Widths grow with the position in the list, 2, 3, 4 and so on, so a picture converted
            // out of turn changes the table and the console line.
            const BmpPicture picture = sized(2 + static_cast<std::uint32_t>(i), 2);
            // Even the .txt and .png names hold a valid BMP, so a file is left out for its name
            // and not for its contents.
            put_named(c.names[i], testkit::make_bmp(picture));
            if (i < c.converted) expected.add(picture);
        }
        if (c.folder != nullptr) fs::create_directory(work_ / "BMP_FILE" / c.folder);
        // Without an added picture expected.out is empty, yet the run still prints one line. The
        // expected table and pixel data stay empty.
        if (c.converted == 0) expected.out = none;
        expect_completed_run(expected, c.hint.empty() ? "" : c.hint + kEol);
    }
}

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
    // The three pictures before the damaged one keep their console lines, and the damaged one gets
    // none.
    EXPECT_EQ(damaged.out, expected.out);
#ifndef _WIN32
    EXPECT_EQ(damaged.err, "." + kSep + "BMP_FILE" + kSep +
                               "003.bMp: file is too short for a BMP header: 54 bytes needed, 2 present" + kEol);

    // Two such names: which one is meant is not clear.
    fs::remove(work_ / "BMP_FILE" / "003.bMp");
    // Both files are valid pictures, so only the doubled name can stop the run.
    put_named("003.BMP", testkit::make_bmp(sized(2, 2)));
    put_named("003.Bmp", testkit::make_bmp(sized(2, 2)));
    const testkit::ProcessResult twice = run();
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(twice.out, expected.out);
    EXPECT_EQ(twice.err, source_name(3) +
                             " is missing, and 003.BMP and 003.Bmp differ from it only in letter case: "
                             "keep one of them" +
                             kEol);
    // Unlike two folders of similar name, which stop the run before it prints anything, a doubled
    // picture name stops it at that picture: the pair holds 000 to 002.
    expect_files(expected);
#endif
}

}  // namespace
}  // namespace bmp565
