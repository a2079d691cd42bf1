// How a run can end early, and the pair it leaves behind: special files and
// links in place of sources and outputs, failed reads, writes, closes and
// allocations, and console output that cannot be written. Whatever the
// ending, the run exits 2 with a message, and the two files hold exactly the
// pictures written whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bmp_reader/rle_shares.h"
#include "support/converter_fixture.h"
#include "system/processors.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace bmp565 {
namespace {

TEST_F(ConverterRun, BothOutputNamesForOneFileStopTheRunBeforeAnySource)
{
    put(0, sized(4, 3));
    testkit::write_file(table_path().string(), Bytes(32, 7));
    fs::create_hard_link(table_path(), data_path());
    const testkit::ProcessResult result = run();
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, lines({kPair + " are the same file"}));
    EXPECT_EQ(table(), Bytes(32, 7));  // refused before either name is emptied
}

#ifndef _WIN32
TEST_F(ConverterRun, SpecialFilesAndLinksStopTheRunWithoutHangingOrLosingData)
{
    struct Case {
        const char* what;
        std::function<void(const ConverterRun&)> make;
        std::string err;
        std::size_t kept;  // pictures left in the pair
        bool inspectable;  // both outputs are regular files bmp565-inspect can read
    };
    // Each case makes 001.bmp (or an output) what it names; 000.bmp is a picture.
    const Case cases[] = {
        {"a FIFO named like a source", [](const ConverterRun& r) { ASSERT_EQ(mkfifo(r.source(1).c_str(), 0600), 0); },
         lines({"cannot open " + source_name(1) + ": not a regular file"}), 1, true},
        {"a device named like a source", [](const ConverterRun& r) { fs::create_symlink("/dev/zero", r.source(1)); },
         lines({"cannot open " + source_name(1) + ": not a regular file"}), 1, true},
        {"a dangling link named like a source",
         [](const ConverterRun& r) { fs::create_symlink(r.work_dir() / "nowhere.bmp", r.source(1)); },
         lines({"cannot open " + source_name(1) + ": No such file or directory (a link to a missing file)"}), 1, true},
        {"both outputs one file by a link",
         [](const ConverterRun& r) { fs::create_symlink("TABLE.BIN", r.data_path()); },
         lines({kPair + " are the same file"}), 0, false},
        // The first picture's pixels are written once it is whole: it has
        // none here, so the write that fails is the one at the end.
        {"a write failure before a refused picture",
         [](const ConverterRun& r) {
             fs::create_symlink("/dev/full", r.data_path());
             r.put(0, sized(0, 0));
             r.put(1, sized(5, 2));
             r.put(2, Bytes{'B', 'M', 0, 0, 0, 0});
         },
         lines({"cannot write " + kDataName + ": No space left on device",
                source_name(2) + ": file is too short for a BMP header: 54 bytes needed, 6 present",
                kPair + " cut back to the 1 picture 000.bmp"}),
         1, false},
        {"pixel data on a full device, halfway through a picture",
         [](const ConverterRun& r) {
             fs::create_symlink("/dev/full", r.data_path());
             r.put(1, sized(1024, 600));  // more than one output buffer
         },
         lines({"cannot write " + kDataName + ": No space left on device", kPair + " cut back to no picture"}), 0,
         false},
        {"the table on a full device", [](const ConverterRun& r) { fs::create_symlink("/dev/full", r.table_path()); },
         lines({"cannot write " + kTableName + ": No space left on device", kPair + " cut back to no picture"}), 0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_afresh();
        put(0, sized(4, 3));
        put(1, sized(5, 2));
        put(2, sized(6, 1));  // never reached
        fs::remove(source(1));
        c.make(*this);
        // A FIFO or a device read as it would wait: a watchdog of its own.
        const testkit::ProcessResult result = run({}, testkit::kHangLimit);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.err);
        // A failed pixel write is seen once the writing thread has made it:
        // the run may print a picture more meanwhile, which is not kept.
        if (c.what != std::string("pixel data on a full device, halfway through a picture")) {
            EXPECT_EQ(result.out.find("002.BMP"), std::string::npos) << result.out;
        }
        if (fs::is_regular_file(table_path())) {
            EXPECT_EQ(fs::file_size(table_path()), kEntrySize * c.kept);
        }
        if (c.inspectable) expect_consistent_pair(c.kept);
        if (c.kept == 0 && fs::is_regular_file(data_path())) {
            EXPECT_EQ(fs::file_size(data_path()), 0u);
        }
    }
}
#endif

#ifdef BMP565_FAILING_IO
TEST_F(ConverterRun, AFailedReadWhileALargeRlePicturesCodesAreFollowedInSharesEndsTheRun)
{
    // 001.bmp's 2.4 MB of codes are followed in shares, one thread each.
    // From its second read on, each read fails, whichever thread makes it;
    // or only as many from the second on as the run has shares: each
    // share's first read, the run's own among them, which one pass makes
    // too and ends at. Made again, it would be read whole.
    put(0, sized(4, 4));
    BmpPicture rle = sized(2000, 1200);
    rle.bits = 8;
    rle.compression = 1;
    rle.palette = testkit::test_palette(256);
    for (std::uint32_t y = 0; y < rle.height; ++y) {
        for (std::uint32_t x = 0; x < rle.width; x += 250) {
            rle.rle.insert(rle.rle.end(), {0, 250});
            for (std::uint32_t i = 0; i < 250; ++i) rle.rle.push_back(static_cast<std::uint8_t>(x + y + i));
        }
        rle.rle.insert(rle.rle.end(), {0, 0});
    }
    put(1, rle);
    const unsigned shares = std::min(rle::CodeShares::kMostShares, usable_processors());
    const std::string first_reads = "BMP565_FAIL_READ=001.bmp:2:" + std::to_string(shares);
    for (const std::string& setting : {std::string("BMP565_FAIL_READ=001.bmp:2:1000000"), first_reads}) {
        SCOPED_TRACE(setting);
        std::string log;
        const testkit::ProcessResult result = run_logging_writes({setting}, log);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err.rfind(source_name(1) + ": read failed: Input/output error" + kEol, 0), 0u) << result.err;
        expect_consistent_pair(1);
    }
}

TEST_F(ConverterRun, FailedReadsWritesAndClosesLeaveThePicturesWrittenWhole)
{
    struct Case {
        const char* setting;
        std::string err_start;
        std::size_t kept;
    };
    // The calls: 000.bmp read whole, in one read; its 32 bytes of pixels
    // written, then entry 0; 001.bmp's first 256 KiB read (headers and
    // bottom rows); its rows read from the end backwards, 256 KiB at a time
    // (its fourth read is the third of them), its pixels written meanwhile
    // up to 1 MiB in two writes; the rest of its pixels written at the end,
    // with 002.bmp's, then entries 1 and 2 in one write.
    const Case cases[] = {
        {"BMP565_FAIL_READ=001.bmp:4", source_name(1) + ": read failed: Input/output error", 1},
        {"BMP565_FAIL_FWRITE=TABLE.BIN:1", "cannot write " + kTableName + ": Input/output error", 0},
        {"BMP565_FAIL_FWRITE=BMPDATA.BIN:1", "cannot write " + kDataName + ": Input/output error", 0},
        {"BMP565_FAIL_FWRITE=TABLE.BIN:2", "cannot write " + kTableName + ": Input/output error", 1},
        {"BMP565_FAIL_FWRITE=BMPDATA.BIN:2", "cannot write " + kDataName + ": Input/output error", 1},
        {"BMP565_FAIL_FWRITE=BMPDATA.BIN:4", "cannot write " + kDataName + ": Input/output error", 1},
        {"BMP565_FAIL_FCLOSE=1", "cannot write " + kTableName + ": Input/output error", 3},
        {"BMP565_FAIL_FCLOSE=2", "cannot write " + kDataName + ": Input/output error", 3},
    };
    put(0, sized(4, 4));
    put(1, sized(1024, 600));  // 1.8 MB: its walk needs several reads
    put(2, sized(4, 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        std::string log;
        const testkit::ProcessResult result = run_logging_writes({c.setting}, log);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err.rfind(c.err_start + kEol, 0), 0u) << result.err;
        EXPECT_NE(result.err.find(kPair + " cut back to"), std::string::npos) << result.err;
        expect_consistent_pair(c.kept);
        // No entry is written for pixels that are not in the file, not even
        // for the moment before the cut-back (a run killed then, or a cut
        // that fails, would leave it): where the table's own writes do not
        // fail, it is given the kept pictures' entries and no more.
        if (std::string(c.setting).find("TABLE.BIN") != std::string::npos) continue;
        std::istringstream writes(log);
        std::string name;
        std::uint64_t bytes = 0, table_bytes = 0;
        long long at = 0;
        while (writes >> name >> bytes >> at)
            if (name == "TABLE.BIN") table_bytes += bytes;
        EXPECT_EQ(table_bytes, kEntrySize * c.kept) << log;
    }
}
#endif

#if defined(BMP565_FAILING_MALLOC) && !defined(__SANITIZE_ADDRESS__)
TEST_F(ConverterRun, ARunTakesItsMemoryBeforeItReadsASource)
{
    // Four 24-bit pictures, then the first RLE one, whose row tables (512
    // KiB) were allocated when it came: short of memory there, the run
    // aborted beside a table of four entries and no pixel data. Now every
    // large block is taken before a source is read, and the writing
    // thread's buffer, which cannot be had, leaves the writes to the run's
    // own thread.
    Expected expected;
    for (unsigned i = 0; i < 4; ++i) {
        put(i, sized(40 + i, 30));
        expected.add(sized(40 + i, 30));
    }
    BmpPicture rle = sized(5, 3);
    rle.bits = 8;
    rle.compression = 1;
    rle.palette = {{1, 2, 3}, {200, 100, 50}};
    rle.rle = {5, 1, 0, 0, 5, 0, 0, 0, 5, 1, 0, 1};
    const Bytes rle_file = testkit::make_bmp(rle);
    put(4, rle_file);
    expected.add_decoded(rle_file);
    const testkit::ProcessResult result =
        testkit::run_program(BMP565_PROGRAM, {}, work_,
                             {std::string("LD_PRELOAD=") + BMP565_FAILING_MALLOC, "BMP565_FAIL_MALLOC_FROM=262144"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, expected.out);
    EXPECT_EQ(result.err, "");
    expect_files(expected);
}
#endif

#ifdef BMP565_FAILING_IO
TEST_F(ConverterRun, AnOutputThatCannotBeEmptiedOrCutBackIsReported)
{
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        bool old_pair;    // the run starts beside an earlier run's pair
        std::string err;  // all of standard error
        bool unchanged;   // both files as the earlier run left them
        std::uintmax_t old_data_size = 70;
        bool first_picture = true;  // 000.bmp is there
    };
    const std::string warning = "; " + kPair + " do not agree: do not use them";
    const std::vector<Case> cases = {
        // The table is emptied first: when it cannot be, nothing has changed.
        {"the table cannot be emptied",
         {"BMP565_FAIL_FTRUNCATE=1"},
         true,
         lines({"cannot write " + kTableName + ": Input/output error"}),
         true},
        // Then the pixel data: the table is empty, so the pair is not one.
        {"the pixel data cannot be emptied",
         {"BMP565_FAIL_FTRUNCATE=2"},
         true,
         lines({"cannot empty " + kDataName + ": Input/output error" + warning}),
         false},
        // One of many megabytes is emptied while the first picture is read:
        // its failure is met before anything is printed all the same.
        {"the pixel data of many megabytes cannot be emptied",
         {"BMP565_FAIL_FTRUNCATE=2"},
         true,
         lines({"cannot empty " + kDataName + ": Input/output error" + warning}),
         false,
         std::uintmax_t{40} << 20},
        // The same when the run ends at the first picture, or finds none:
        // the failure to empty is told alone, as if no picture were read.
        {"the pixel data of many megabytes cannot be emptied, and 000.bmp cannot be read",
         {"BMP565_FAIL_READ=000.bmp:1", "BMP565_FAIL_FTRUNCATE=2"},
         true,
         lines({"cannot empty " + kDataName + ": Input/output error" + warning}),
         false,
         std::uintmax_t{40} << 20},
        {"the pixel data of many megabytes cannot be emptied, and there is no 000.bmp",
         {"BMP565_FAIL_FTRUNCATE=2"},
         true,
         lines({"cannot empty " + kDataName + ": Input/output error" + warning}),
         false,
         std::uintmax_t{40} << 20,
         false},
        // New outputs are not emptied: the first cut is the run's cut-back,
        // of the pixels 001.bmp's walk wrote before its read failed (the
        // table never holds its entry: nothing of it is to cut).
        {"the cut-back after a failed read fails",
         {"BMP565_FAIL_READ=001.bmp:4", "BMP565_FAIL_FTRUNCATE=1"},
         false,
         lines({source_name(1) + ": read failed: Input/output error",
                "cannot cut " + kDataName + " back to the 1 picture 000.bmp: Input/output error" + warning}),
         false},
    };
    put(1, sized(1024, 600));  // more than one buffer of pixels
    put(2, sized(4, 4));
    const Bytes old_table(48, 1), old_data(70, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.first_picture)
            put(0, sized(4, 4));
        else
            fs::remove(source(0));
        fs::remove(table_path());
        fs::remove(data_path());
        if (c.old_pair) {
            testkit::write_file(table_path().string(), old_table);
            testkit::write_file(data_path().string(), old_data);
            fs::resize_file(data_path(), c.old_data_size);
        }
        std::vector<std::string> env = {std::string("LD_PRELOAD=") + BMP565_FAILING_IO,
                                        "ASAN_OPTIONS=verify_asan_link_order=0"};
        env.insert(env.end(), c.settings.begin(), c.settings.end());
        const testkit::ProcessResult result = testkit::run_program(BMP565_PROGRAM, {}, work_, env);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.err);
        if (c.old_pair) {
            EXPECT_EQ(result.out, "");
        }
        if (c.unchanged) {
            EXPECT_EQ(table(), old_table);
            EXPECT_EQ(data(), old_data);
        }
    }
}
#endif

#ifndef _WIN32
TEST_F(ConverterRun, ConsoleThatCannotBeWrittenIsReportedAndThePairKept)
{
    Expected expected;
    for (unsigned i = 0; i < 3; ++i) {
        put(i, sized(5 + i, 3));
        expected.add(sized(5 + i, 3));
    }
    struct Case {
        const char* stdout_to;
        const char* error;
    };
    const Case cases[] = {{">&-", "Bad file descriptor"}, {">/dev/full", "No space left on device"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stdout_to);
        const testkit::ProcessResult result = testkit::run_program(BMP565_PROGRAM, {}, work_, {}, c.stdout_to);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, lines({std::string("cannot write the console output: ") + c.error}));
        expect_files(expected);
    }
    // A reader that has gone away: the write fails with a broken pipe
    // instead of killing the run.
    const std::string script =
        std::string("( '") + BMP565_PROGRAM + "'; echo $? >../run.status ) 2>../run.err | (exec 0<&-)";
    ASSERT_EQ(testkit::run_program("sh", {"-c", script}, work_).status, 0);
    EXPECT_EQ(testkit::read_text(scratch_.path() / "run.status"), "2\n");
    EXPECT_EQ(testkit::read_text(scratch_.path() / "run.err"), lines({"cannot write the console output: Broken pipe"}));
    expect_files(expected);
}
#endif

}  // namespace
}  // namespace bmp565
