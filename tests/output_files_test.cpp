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
TEST_F(ConverterRun, PixelDataIsWrittenInWholeUnitsAtWholeUnitOffsets)
{
    // Rows of 960 bytes do not divide the 512 KiB a write takes: what a
    // write leaves over of a row goes into the next one, in order, and
    // every write begins and ends at a multiple of 512 KiB (ext4 then caches
    // the file in large folios) but where the first picture is handed over
    // whole, for its entry, where a picture of 1 MiB or more begins and
    // ends, and at the end. The large one is stored bottom row first: it is
    // read in its file's order and written from its end down, each byte
    // once all the same.
    constexpr std::uint64_t kUnit = 512 * 1024;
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
    std::istringstream writes(log);
    std::string name;
    std::uint64_t bytes = 0;
    long long at = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pixel_writes, large_writes;
    std::set<std::uint64_t> off_unit;
    while (writes >> name >> bytes >> at) {
        if (name != "BMPDATA.BIN") continue;
        ASSERT_GE(at, 0) << log;
        const std::uint64_t from = static_cast<std::uint64_t>(at);
        pixel_writes.emplace_back(from, from + bytes);
        if (from >= large) large_writes.emplace_back(from, from + bytes);
        for (const std::uint64_t edge : {from, from + bytes})
            if (edge % kUnit != 0) off_unit.insert(edge);
    }
    EXPECT_EQ(off_unit, (std::set<std::uint64_t>{first, large, end})) << log;
    std::sort(pixel_writes.begin(), pixel_writes.end());
    std::uint64_t covered = 0;
    for (const auto& [from, to] : pixel_writes) {
        EXPECT_EQ(from, covered) << log;
        covered = to;
    }
    EXPECT_EQ(covered, end);
    ASSERT_GE(large_writes.size(), 2u) << log;
    EXPECT_EQ(large_writes.front().second, end) << log;
    for (std::size_t i = 1; i < large_writes.size(); ++i)
        EXPECT_EQ(large_writes[i].second, large_writes[i - 1].first) << log;
}
#endif

}  // namespace
}  // namespace bmp565
