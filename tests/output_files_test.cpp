// The built converter's outputs: a missing output folder, outputs that
// cannot be opened, and a link a user made in place of one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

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

#include "support/converter_fixture.h"

namespace bmp565 {
namespace {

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

TEST_F(ConverterRun, AnOutputThatCannotBeOpenedLeavesBothFilesAsTheyWere)
{
    put(0, sized(2, 2));
#ifndef _WIN32
    // Permissions do not hold back root: the run is then made by nobody.
    const bool as_root = geteuid() == 0;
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
                ASSERT_EQ(mkfifo(blocked.c_str(), 0666), 0);
                open_to_all(blocked);
                if (c.block == Block::fifo_with_reader) {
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
                ASSERT_EQ(flock(holder, LOCK_SH), 0);
                break;
#endif
            default:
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
        if (holder >= 0) {
#ifdef _WIN32
            _close(holder);
#else
            // The reader got nothing.
            char byte;
            if (c.block != Block::locked) {
                EXPECT_LE(::read(holder, &byte, 1), 0);
            }
            ::close(holder);
#endif
        }
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        const char* verb = c.block == Block::dangling_link ? "cannot create " : "cannot write ";
        EXPECT_EQ(result.err, verb + (c.table_blocked ? kTableName : kDataName) + c.err + kEol);
        if (c.other_absent) {
            EXPECT_FALSE(fs::exists(other));
        } else {
            EXPECT_EQ(testkit::read_file(other.string()), old_bytes);
        }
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
    fs::create_symlink(fs::path("..") / "elsewhere" / "PIXELS.BIN", data_path());
    put(0, sized(3, 2));
    Expected expected;
    expected.add(sized(3, 2));
    expect_completed_run(expected);
    EXPECT_TRUE(fs::is_symlink(data_path()));
    EXPECT_EQ(fs::file_size(work_ / "elsewhere" / "PIXELS.BIN"), 12u);
}
#endif

#ifdef BMP565_FAILING_IO
// The pixel data's writes as the failing-I/O shim logged them: where in the
// file each began and ended, in the order they were made.
std::vector<std::pair<std::uint64_t, std::uint64_t>> pixel_writes(const std::string& log)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> writes;
    std::istringstream lines(log);
    std::string name;
    std::uint64_t bytes = 0;
    long long at = 0;
    while (lines >> name >> bytes >> at) {
        const auto from = static_cast<std::uint64_t>(at);
        if (name == "BMPDATA.BIN") writes.emplace_back(from, from + bytes);
    }
    return writes;
}

// What the pixel data's stream writes at a time.
constexpr std::uint64_t kUnit = 512 * 1024;

// The offsets in `writes` where one begins or ends off a multiple of 512 KiB,
// after checking that they cover [0, end) once.
std::set<std::uint64_t> off_unit_edges(std::vector<std::pair<std::uint64_t, std::uint64_t>> writes, std::uint64_t end)
{
    std::set<std::uint64_t> edges;
    for (const auto& [from, to] : writes)
        for (const std::uint64_t edge : {from, to})
            if (edge % kUnit != 0) edges.insert(edge);
    std::sort(writes.begin(), writes.end());
    std::uint64_t covered = 0;
    for (const auto& [from, to] : writes) {
        EXPECT_EQ(from, covered) << "a gap or a byte written twice";
        covered = to;
    }
    EXPECT_EQ(covered, end);
    return edges;
}

TEST_F(ConverterRun, PixelDataIsWrittenInWholeUnitsAtWholeUnitOffsets)
{
    // Rows of 960 bytes do not divide the 512 KiB a write takes: what a
    // write leaves over of a row goes into the next one, in order, and
    // every write begins and ends at a multiple of 512 KiB (ext4 then caches
    // the file in large folios) but where the first picture is handed over
    // whole, for its entry, where a picture of 1 MiB or more begins (on a
    // file system that sets its room aside), and at the end.
    Expected expected;
    for (unsigned i = 0; i < 4; ++i) {
        const BmpPicture picture = i < 3 ? sized(480, 600 + i) : sized(1024, 600);
        put(i, picture);
        expected.add(picture);
    }
    std::string log;
    const testkit::ProcessResult result = run_logging_writes({}, log);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, expected.out);
    expect_files(expected);
    const std::uint64_t first = 2u * 480 * 600, large = 2u * 480 * (600 + 601 + 602);
    const std::uint64_t end = expected.data.size();
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> writes = pixel_writes(log);
    const std::set<std::uint64_t> edges = off_unit_edges(writes, end);
    EXPECT_TRUE(edges == (std::set<std::uint64_t>{first, large, end}) || edges == (std::set<std::uint64_t>{first, end}))
        << log;
    EXPECT_TRUE(std::is_sorted(writes.begin(), writes.end())) << log;
}

#ifdef __linux__
TEST_F(ConverterRun, ALargePictureOnTheDiskIsWrittenFromItsEndIntoItsRoom)
{
    // On ext4 (loop-mounted in a private mount namespace), which sets aside
    // the room of a picture of 1 MiB or more before it is written, a
    // bottom-up picture whose source is on the disk, not in memory, is read
    // in its file's order and written from its end down: the same bytes,
    // each written once, every write beginning or ending at a multiple of
    // 512 KiB or at the picture's ends. One read from memory is written in
    // order. A write that fails inside the range leaves the pictures before
    // it and none of its own.
    const fs::path image = scratch_.path() / "ext4.img";
    const std::string make =
        "truncate -s 96M '" + image.string() + "' && mkfs.ext4 -q -F -m 0 '" + image.string() + "' >/dev/null 2>&1";
    if (std::system((make + " && unshare -m sh -c 'mount -o loop " + image.string() + " " + scratch_.path().string() +
                     "' >/dev/null 2>&1")
                        .c_str()) != 0)
        GTEST_SKIP() << "cannot make and loop-mount an ext4 file system (needs mkfs.ext4, root and a loop device)";
    // 24 MB: thrice what the system reads ahead of a first read here.
    const BmpPicture small = sized(4, 4), large = sized(4000, 2000), in_memory = sized(3000, 1000);
    put(0, small);
    put(1, large);
    put(2, in_memory);
    Expected expected, first_only;
    for (const BmpPicture* picture : {&small, &large, &in_memory}) expected.add(*picture);
    first_only.add(small);
    const std::uint64_t large_start = 32, large_end = large_start + 2u * 4000 * 2000;
    struct Case {
        const char* what;
        std::string mount;  // of BMP_DATA
        std::string setting;
        bool down;  // the large picture is written from its end down
    };
    // The writes: the first picture's, then the large one's from its end
    // down, one for each 512 KiB it reaches into: the third write is the
    // second of those, and the lowest, its last, is made once the walk has
    // ended, the picture then taken as read whole.
    const std::string lowest = std::to_string(2 + (large_end - 1) / kUnit);
    const Case cases[] = {
        {"ext4", "-o loop '" + image.string() + "'", "", true},
        {"ext4, a write inside the range fails", "-o loop '" + image.string() + "'", "BMP565_FAIL_FWRITE=BMPDATA.BIN:3",
         true},
        {"ext4, the range's lowest write fails", "-o loop '" + image.string() + "'",
         "BMP565_FAIL_FWRITE=BMPDATA.BIN:" + lowest, true},
        {"tmpfs, which sets no room aside", "-t tmpfs -o size=64m tmpfs", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::system(make.c_str()), 0);
        if (!testkit::drop_from_memory(source(1))) GTEST_SKIP() << "the sources' file system keeps its files in memory";
        const fs::path saved = scratch_.path() / "saved", log = scratch_.path() / "writes.log";
        fs::remove_all(saved);
        fs::create_directories(saved);
        fs::remove(log);
        const std::string script = "mount " + c.mount + " BMP_DATA || exit 99; LD_PRELOAD='" + BMP565_FAILING_IO +
                                   "' ASAN_OPTIONS=verify_asan_link_order=0 BMP565_FWRITE_LOG='" + log.string() + "' " +
                                   c.setting + " '" + BMP565_PROGRAM +
                                   "' >../run.out 2>../run.err; echo $? >../run.status; "
                                   "cp BMP_DATA/TABLE.BIN BMP_DATA/BMPDATA.BIN ../saved/";
        ASSERT_EQ(testkit::run_program("unshare", {"-m", "sh", "-c", script}, work_).status, 0);
        const fs::path base = scratch_.path();
        const std::string err = testkit::read_text(base / "run.err");
        const bool fails = !c.setting.empty();
        EXPECT_EQ(testkit::read_text(base / "run.status"), fails ? "2\n" : "1\n") << err;
        const Expected& kept = fails ? first_only : expected;
        EXPECT_TRUE(testkit::read_file((saved / "TABLE.BIN").string()) == kept.table);
        EXPECT_TRUE(testkit::read_file((saved / "BMPDATA.BIN").string()) == kept.data) << "pixel data differs";
        const std::string text = testkit::read_text(log);
        const std::vector<std::pair<std::uint64_t, std::uint64_t>> writes = pixel_writes(text);
        if (!c.down) {
            EXPECT_TRUE(std::is_sorted(writes.begin(), writes.end())) << text;
            off_unit_edges(writes, expected.data.size());
            continue;
        }
        std::vector<std::pair<std::uint64_t, std::uint64_t>> down, after;
        for (const auto& write : writes) {
            if (write.first >= large_start && write.second <= large_end) down.push_back(write);
            if (write.first >= large_end) after.push_back(write);
        }
        ASSERT_GE(down.size(), fails ? 2u : 30u) << text;
        EXPECT_EQ(down.front().second, large_end) << text;
        for (std::size_t i = 1; i < down.size(); ++i) EXPECT_EQ(down[i].second, down[i - 1].first) << text;
        if (fails) {
            EXPECT_EQ(err.rfind("cannot write " + kDataName + ": Input/output error" + kEol, 0), 0u) << err;
            continue;
        }
        EXPECT_EQ(down.back().first, large_start) << text;
        EXPECT_FALSE(after.empty()) << text;
        EXPECT_TRUE(std::is_sorted(after.begin(), after.end())) << text;
        EXPECT_EQ(off_unit_edges(writes, expected.data.size()),
                  (std::set<std::uint64_t>{large_start, large_end, expected.data.size()}))
            << text;
    }
}
#endif
#endif

}  // namespace
}  // namespace bmp565
