// Outputs that something else has too: a second run in the same folder,
// bmp565-inspect writing previews of the pair, or a picture of the series
// under another name. A run refuses each before it changes any file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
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
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace bmp565 {
namespace {

// What the inspector says when asked for previews of a pair a run holds.
std::string previews_refused()
{
    return "bmp565-inspect: " + (fs::path("BMP_DATA") / "TABLE.BIN").string() +
           " is being written (a run of bmp565?): no preview written; try again once the run has ended" + kEol;
}

const std::string kInUse = "in use by another program (a second run of bmp565, or bmp565-inspect writing previews)";

TEST_F(ConverterRun, AnOutputThatIsAPictureUnderAnotherNameIsRefused)
{
    struct Case {
        const char* what;
        bool table;  // else the pixel data
        unsigned picture;
        bool symbolic;
        bool from_picture = false;  // the picture's name is the link, the output the file
    };
    const Case cases[] = {
        {"the pixel data a hard link to 000.bmp", false, 0, false},
        {"the table a hard link to 005.bmp", true, 5, false},
        {"the pixel data a symbolic link to ../BMP_FILE/003.bmp", false, 3, true},
        {"002.bmp a symbolic link to ../BMP_DATA/BMPDATA.BIN, which holds the picture", false, 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_afresh();
        for (unsigned i = 0; i < 6; ++i) put(i, sized(3 + i, 2));
        const Bytes picture = testkit::read_file(source(c.picture).string());
        const fs::path output = c.table ? table_path() : data_path();
        const fs::path other = c.table ? data_path() : table_path();
        const Bytes old_other(32, 9);
        testkit::write_file(other.string(), old_other);
        std::error_code error;
        if (c.from_picture) {
            testkit::write_file(output.string(), picture);
            fs::remove(source(c.picture));
            fs::create_symlink(fs::path("..") / "BMP_DATA" / output.filename(), source(c.picture), error);
        } else if (c.symbolic) {
            fs::create_symlink(fs::path("..") / "BMP_FILE" / source(c.picture).filename(), output, error);
        } else {
            fs::create_hard_link(source(c.picture), output, error);
        }
#ifdef _WIN32
        // Symbolic links need a privilege on Windows.
        if (error && c.symbolic) continue;
#endif
        ASSERT_FALSE(error) << error.message();
        const testkit::ProcessResult result = run();
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, (c.table ? kTableName : kDataName) + " is " + source_name(c.picture) +
                                  " under another name: emptying it would destroy the picture" + kEol);
        EXPECT_EQ(testkit::read_file(output.string()), picture);
        EXPECT_EQ(testkit::read_file(other.string()), old_other);
    }
}

TEST_F(ConverterRun, PreviewsAreNotWrittenOfAPairThatIsBeingWritten)
{
    put(0, sized(3, 2));
    ASSERT_EQ(run().status, 1);
    // Held as a run holds it: open for writing (Windows; a run's share mode
    // then refuses the inspector's own), locked (Linux).
#ifdef _WIN32
    const int holder = _wsopen(table_path().c_str(), _O_WRONLY | _O_BINARY, _SH_DENYNO);
    ASSERT_GE(holder, 0);
#else
    const int holder = ::open(table_path().c_str(), O_WRONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
#endif
    const testkit::ProcessResult previews =
        testkit::run_program(BMP565_INSPECT, {"--bmp", "previews"}, work_, {}, "", testkit::kHangLimit);
#ifdef _WIN32
    _close(holder);
#else
    ::close(holder);
#endif
    EXPECT_EQ(previews.status, 2);
    EXPECT_EQ(previews.err, previews_refused());
    EXPECT_FALSE(fs::exists(work_ / "previews"));
    // Once it is no longer held, the previews are written.
    EXPECT_EQ(testkit::run_program(BMP565_INSPECT, {"--bmp", "previews"}, work_).status, 0);
    EXPECT_TRUE(fs::exists(work_ / "previews" / "000.bmp"));
}

#ifdef __linux__
TEST_F(ConverterRun, ASecondRunAndPreviewsWaitForTheRunThatWrites)
{
    // The first run waits on its console, a pipe of 4 KiB that is not read
    // while 600 one-pixel pictures' lines fill it: it holds the pair.
    put(0, sized(1, 1));
    for (unsigned i = 1; i < 600; ++i) fs::create_hard_link(source(0), source(i));
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
    const std::string err_path = (scratch_.path() / "first.err").string();
    const std::string work = work_.string();
    const pid_t pid = testkit::start_program(BMP565_PROGRAM, work, ends[1], err_path, ends[0]);
    ASSERT_GE(pid, 0);
    ::close(ends[1]);
    const auto waiting = [&] {
        int queued = 0;
        if (ioctl(ends[0], FIONREAD, &queued) != 0 || queued < 4096) return false;
        const std::string stat = testkit::read_text("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t after_name = stat.rfind(") ");
        return after_name != std::string::npos && stat.compare(after_name + 2, 1, "S") == 0;
    };
    // A watchdog of its own: a first run that never waits fails here in seconds.
    for (int tries = 0; tries < 500 && !waiting(); ++tries) usleep(10000);
    EXPECT_TRUE(waiting());
    const Bytes table_then = table(), data_then = data();

    const testkit::ProcessResult second = run({}, testkit::kHangLimit);
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "cannot write " + kTableName + ": " + kInUse + kEol);
    const testkit::ProcessResult previews =
        testkit::run_program(BMP565_INSPECT, {"--bmp", "previews"}, work_, {}, "", testkit::kHangLimit);
    EXPECT_EQ(previews.status, 2);
    EXPECT_EQ(previews.err, previews_refused());
    EXPECT_FALSE(fs::exists(work_ / "previews"));
    EXPECT_TRUE(table() == table_then && data() == data_then) << "the second run changed the pair";

    // The first run ends as any stopped run does, its pair its own.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    const bool ended = testkit::wait_or_kill(pid, status, 3);
    if (!ended) ADD_FAILURE() << "the first run went on waiting after the signal";
    ::close(ends[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    const std::string err = testkit::read_text(err_path);
    EXPECT_EQ(err.rfind("interrupted: ", 0), 0u) << err;
    expect_consistent_pair(fs::file_size(table_path()) / kEntrySize);
}
#endif

}  // namespace
}  // namespace bmp565
