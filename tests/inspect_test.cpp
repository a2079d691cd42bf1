// Runs the built bmp565-inspect on pairs made by the built converter: the
// listing, the damage it finds, its options, names outside ASCII, and
// special files and reports that cannot be written.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "format/device_files.h"
#include "support/inspect_fixture.h"
#include "system/native_path.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace bmp565 {
namespace {

using namespace inspect_testing;

TEST_F(Inspect, ListsAConsistentPair)
{
    convert({{20, 10}, {3, 2}, {0, 4}, {1000, 1}});
    const std::string table = (fs::path("BMP_DATA") / "TABLE.BIN").string();
    const std::string data = (fs::path("BMP_DATA") / "BMPDATA.BIN").string();
    const testkit::ProcessResult result = inspect();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, lines({
                              "index  width height  data offset  pixel bytes",
                              "    0     20     10            0          400",
                              "    1      3      2          400           12",
                              "    2      0      4          412            0",
                              "    3   1000      1          412         2000",
                              "4 pictures, 2412 pixel bytes; " + table + " 64 bytes, " + data + " 2412 bytes",
                              "CRC-32: table bcc9eb72, pixel data 2005ff2b",  // as zlib.crc32 gives them
                              "consistent",
                          }));
    // The same pair named by its folder.
    EXPECT_EQ(
        testkit::run_program(BMP565_INSPECT, {"work" + std::string(1, fs::path::preferred_separator) + "BMP_DATA"},
                             scratch_.path())
            .status,
        0);
}

TEST_F(Inspect, FindsEveryKindOfDamage)
{
    struct Case {
        const char* what;
        std::size_t table_at;  // byte of TABLE.BIN to set, or npos
        std::uint8_t value;
        long data_change;       // bytes added to (or cut from) BMPDATA.BIN
        std::size_t table_cut;  // bytes cut from TABLE.BIN
        std::string problem;
        std::string count = "1 problem";                      // each damage counted once
        std::string summary = "2 pictures, 412 pixel bytes";  // the entries' own total
    };
    const std::string data = (fs::path("BMP_DATA") / "BMPDATA.BIN").string();
    const std::string table = (fs::path("BMP_DATA") / "TABLE.BIN").string();
    const std::size_t none = std::string::npos;
    const Case cases[] = {
        {"index", 16, 7, 0, 0, "entry 1: index 7, expected 1"},
        {"reserved", 16 + 12, 1, 0, 0, "entry 1: reserved bytes are not zero"},
        {"index of the first entry", 0, 3, 0, 0, "entry 0: index 3, expected 0"},
        {"first reserved byte of the first entry", 10, 1, 0, 0, "entry 0: reserved bytes are not zero"},
        {"offset", 16 + 6, 0x91, 0, 0, "entry 1: data offset 401, expected 400"},
        {"short data", none, 0, -5, 0, data + ": 407 bytes, the entries need 412 (5 missing)"},
        {"long data", none, 0, 3, 0, data + ": 415 bytes, the entries need 412 (3 beyond the last picture)"},
        {"partial entry", none, 0, 0, 6,
         table + ": 26 bytes, not a multiple of 16 (10 bytes after the last whole entry)", "2 problems",
         "1 pictures, 400 pixel bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        convert({{20, 10}, {3, 2}});
        Bytes table_bytes = testkit::read_file(table_path());
        if (c.table_at != none) table_bytes[c.table_at] = c.value;
        table_bytes.resize(table_bytes.size() - c.table_cut);
        testkit::write_file(table_path(), table_bytes);
        Bytes data_bytes = testkit::read_file(data_path());
        data_bytes.resize(static_cast<std::size_t>(static_cast<long>(data_bytes.size()) + c.data_change), 0xAB);
        testkit::write_file(data_path(), data_bytes);

        const testkit::ProcessResult result = inspect();
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.out.find("problem: " + c.problem + kEol), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("consistent"), std::string::npos);
        // Printed as it is found, before the summary.
        EXPECT_LT(result.out.find("problem: " + c.problem), result.out.find(" pictures, ")) << result.out;
        EXPECT_NE(result.out.find(c.summary + "; "), std::string::npos) << result.out;
        const std::string last = kEol + c.count + kEol;  // the report's last line
        EXPECT_TRUE(result.out.size() > last.size() &&
                    result.out.compare(result.out.size() - last.size(), last.size(), last) == 0)
            << result.out;
    }
}

// Picture folders under a user's profile carry names in the user's language.
// Names are UTF-8 in the source, and in the messages on every platform.
TEST_F(Inspect, NamesOutsideAsciiForTheWorkingFolderThePairAndThePreviews)
{
    struct Case {
        const char* work;     // the converter's working folder
        const char* folder;   // BMP_DATA renamed: the inspector's FOLDER
        const char* preview;  // --bmp
    };
    const Case cases[] = {
        {"Bilder für Übersicht", "Geräte-Daten", "Vorschau-Ü"},
        {"Images à côté", "Données", "Aperçu"},
        {"图片", "图片 Übersicht", "预览"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preview);
        work_ = scratch_.path() / native_path(c.work);
        convert({{5, 3}, {2, 1}});
        fs::rename(work_ / "BMP_DATA", work_ / native_path(c.folder));
        const std::string table = utf8_name(native_path(c.folder) / "TABLE.BIN");
        const std::string data = utf8_name(native_path(c.folder) / "BMPDATA.BIN");
        const testkit::ProcessResult result = inspect({"--bmp", c.preview, c.folder});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find(lines({"2 pictures, 34 pixel bytes; " + table + " 32 bytes, " + data + " 34 bytes"})),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find(lines({std::string("2 previews written to ") + c.preview, "consistent"})),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(fs::file_size(work_ / native_path(c.preview) / "000.bmp"), 54u + 16 * 3);
        EXPECT_EQ(fs::file_size(work_ / native_path(c.preview) / "001.bmp"), 54u + 8);

        // A name the inspector cannot open is named as it is.
        const testkit::ProcessResult missing = inspect({std::string(c.folder) + "-weg"});
        EXPECT_EQ(missing.status, 2);
        EXPECT_EQ(missing.err, lines({"bmp565-inspect: cannot open " +
                                      utf8_name(native_path(std::string(c.folder) + "-weg") / "TABLE.BIN") +
                                      ": No such file or directory"}));
    }
}

TEST_F(Inspect, UsageAndFileErrors)
{
    fs::create_directories(work_);
    const testkit::ProcessResult help = inspect({"--help"});
    EXPECT_EQ(help.status, 0);
#ifdef _WIN32
    const char* const manual = "README.txt beside bmp565-inspect.exe";
#else
    const char* const manual = "man bmp565-inspect";
#endif
    for (const char* option : {"--bmp DIR", "-h, --help", "--version", "[FOLDER]", manual})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    for (const char* also : {"-h", "/?", "-?"}) {  // /? and -?: what a Windows user types
        const testkit::ProcessResult same = inspect({also});
        EXPECT_EQ(same.status, 0) << also;
        EXPECT_EQ(same.out, help.out) << also;
        EXPECT_EQ(same.err, "") << also;
    }
    const testkit::ProcessResult version = inspect({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("bmp565-inspect ") + BMP565_VERSION + kEol);

    // One line each, and where to look.
    const std::pair<std::vector<std::string>, std::string> usage_errors[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--bmp"}, "--bmp needs a folder"},
        {{"--bmp="}, "--bmp needs a folder"},
        {{"--bmp", ""}, "--bmp needs a folder"},
        {{"one", "two"}, "more than one FOLDER: one and two"},
    };
    for (const auto& [args, message] : usage_errors) {
        const testkit::ProcessResult result = inspect(args);
        EXPECT_EQ(result.status, 2) << args[0];
        EXPECT_EQ(result.out, "") << args[0];
        EXPECT_EQ(result.err, "bmp565-inspect: " + message + "; try bmp565-inspect --help" + kEol);
    }
    // A file for FOLDER: a file of the pair names its folder; any other is
    // said to be a file.
    fs::create_directories(work_ / "BMP_DATA");
    testkit::write_file(work_ / "BMP_DATA" / "TABLE.BIN", Bytes{});
    testkit::write_file(work_ / "BMP_DATA" / "BMPDATA.BIN", Bytes{});
    testkit::write_file(work_ / "notes.txt", Bytes{1});
    for (const fs::path& file : {fs::path("BMP_DATA") / "TABLE.BIN", fs::path("BMP_DATA") / "BMPDATA.BIN"}) {
        const testkit::ProcessResult result = inspect({file.string()});
        EXPECT_EQ(result.status, 0) << file << result.err;
        EXPECT_NE(result.out.find((fs::path("BMP_DATA") / "TABLE.BIN").string() + " 0 bytes"), std::string::npos)
            << result.out;
    }
    {
        const testkit::ProcessResult here = testkit::run_program(BMP565_INSPECT, {"TABLE.BIN"}, work_ / "BMP_DATA");
        EXPECT_EQ(here.status, 0) << here.err;
        EXPECT_NE(here.out.find((fs::path(".") / "TABLE.BIN").string() + " 0 bytes"), std::string::npos) << here.out;
        const testkit::ProcessResult other = inspect({"notes.txt"});
        EXPECT_EQ(other.status, 2);
        EXPECT_EQ(other.err, lines({"bmp565-inspect: notes.txt is a file: FOLDER is the folder that holds TABLE.BIN "
                                    "and BMPDATA.BIN; try bmp565-inspect --help"}));
    }
    fs::remove_all(work_ / "BMP_DATA");

    const std::string missing_table = (fs::path("nowhere") / "TABLE.BIN").string();
    const testkit::ProcessResult missing = inspect({"nowhere"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, lines({"bmp565-inspect: cannot open " + missing_table + ": No such file or directory"}));
    // Run where there is no BMP_DATA: where it runs.
    const testkit::ProcessResult elsewhere = inspect();
    EXPECT_EQ(elsewhere.status, 2);
    EXPECT_EQ(elsewhere.out, "");
    EXPECT_EQ(elsewhere.err,
              lines({"bmp565-inspect: cannot open " + (fs::path("BMP_DATA") / "TABLE.BIN").string() +
                         ": No such file or directory",
                     "bmp565-inspect runs in the folder that holds BMP_DATA, or takes the folder that holds "
                     "TABLE.BIN and BMPDATA.BIN: bmp565-inspect FOLDER"}));
}

TEST_F(Inspect, SpecialFilesLinksAndReportsThatCannotBeWritten)
{
    convert({{5, 3}, {2, 1}, {4, 4}});

#ifndef _WIN32
    // A preview name that is a link to a file elsewhere: replaced by the
    // preview, and the file it pointed to is left alone.
    const fs::path outside = scratch_.path() / "outside.txt";
    testkit::write_file(outside.string(), {'k', 'e', 'e', 'p'});
    fs::create_directories(work_ / "preview");
    fs::create_symlink(outside, work_ / "preview" / "000.bmp");
    const testkit::ProcessResult linked = inspect({"--bmp", "preview"});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(testkit::read_file(outside.string()), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::is_symlink(work_ / "preview" / "000.bmp"));
    EXPECT_EQ(fs::file_size(work_ / "preview" / "000.bmp"), 54u + 16 * 3);
#endif

    // Two entries with one index: the second preview is not written over the first.
    Bytes entries = testkit::read_file(table_path());
    entries[16] = 0;
    testkit::write_file(table_path(), entries);
    const testkit::ProcessResult twice = inspect({"--bmp", "twice"});
    EXPECT_EQ(twice.status, 1);
    const std::string kept = (fs::path("twice") / "000.bmp").string();
    EXPECT_NE(twice.out.find("problem: entry 1: index 0 again; " + kept + " keeps the earlier picture" + kEol),
              std::string::npos)
        << twice.out;
    EXPECT_NE(twice.out.find(std::string("2 previews written to twice") + kEol), std::string::npos) << twice.out;
    EXPECT_EQ(fs::file_size(work_ / "twice" / "000.bmp"), 54u + 16 * 3);

    // Two entries whose pixels end exactly at 4 GiB, all of them present:
    // the last byte a 32-bit data offset can address is used, nothing beyond.
    Bytes four(32, 0);
    ImageTableEntry{0, 32768, 32768, 0}.encode(four.data());
    ImageTableEntry{1, 32768, 32768, 0x80000000u}.encode(four.data() + 16);
    testkit::write_file(table_path(), four);
    fs::resize_file(data_path(), 0x100000000ull);  // sparse
    const testkit::ProcessResult whole = inspect();
    EXPECT_EQ(whole.status, 0) << whole.out;
    EXPECT_NE(whole.out.find("2 pictures, 4294967296 pixel bytes; "), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find(std::string("consistent") + kEol), std::string::npos) << whole.out;

    // An entry whose pixels end past 4 GiB, with all its bytes present.
    Bytes huge(16, 0);
    ImageTableEntry{0, 65535, 65535, 0}.encode(huge.data());
    testkit::write_file(table_path(), huge);
    fs::resize_file(data_path(), 2ull * 65535 * 65535);  // sparse
    const testkit::ProcessResult beyond = inspect();
    EXPECT_EQ(beyond.status, 1);
    EXPECT_NE(beyond.out.find("problem: entry 0: its pixels end at byte 8589672450, beyond the 4 GiB a 32-bit "
                              "data offset can address"),
              std::string::npos)
        << beyond.out;
    // No CRC-32 of a file no 32-bit size can give to the device library.
    EXPECT_NE(beyond.out.find("CRC-32: table c2ffcd6d, pixel data not computed (4 GiB or more)" + std::string(kEol)),
              std::string::npos)
        << beyond.out;

#ifndef _WIN32
    // Standard output on a full device: the status must not claim a report.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"--help"}, {"--version"}}) {
        const testkit::ProcessResult full = testkit::run_program(BMP565_INSPECT, args, work_, {}, ">/dev/full");
        EXPECT_EQ(full.status, 2) << (args.empty() ? "report" : args[0]);
        EXPECT_EQ(full.err, "bmp565-inspect: cannot write the report: No space left on device\n");
    }

    // A FIFO in place of the table is refused, not waited on.
    const std::string fifo_name = (fs::path("BMP_DATA") / "TABLE.BIN").string();
    fs::remove(table_path());
    ASSERT_EQ(mkfifo(table_path().c_str(), 0600), 0);
    const testkit::ProcessResult fifo = inspect({}, testkit::kHangLimit);
    EXPECT_EQ(fifo.status, 2);
    EXPECT_EQ(fifo.err, "bmp565-inspect: cannot open " + fifo_name + ": not a regular file\n");
#endif
}

}  // namespace
}  // namespace bmp565
