// How a run ends on a signal or a limit: Ctrl-C and the other signals a
// terminal, kill or a CPU time limit send, a file size limit, and a stop
// while the run waits on the console or a device. Whatever the ending, the
// run exits 2 with one message, and the two files hold exactly the pictures
// written whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/converter_fixture.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace bmp565 {
namespace {

#ifndef _WIN32
TEST_F(ConverterRun, StopSignalsCutBackToThePicturesConvertedWhole)
{
    // 40 pictures of 3 MB, one file under 40 names.
    put(0, sized(1000, 1000));
    for (unsigned i = 1; i < 40; ++i) fs::create_hard_link(source(0), source(i));
    // Ctrl-C, kill, Ctrl-\, a terminal closed or an ssh connection
    // dropped, a CPU time limit reached.
    for (const char* signal_name : {"INT", "TERM", "QUIT", "HUP", "XCPU"}) {
        SCOPED_TRACE(signal_name);
        fs::remove(table_path());
        fs::remove(data_path());
        // Signalled once the first pixels are on the disk, halfway through a picture.
        const std::string script = std::string("'") + BMP565_PROGRAM +
                                   "' >../run.out 2>../run.err & pid=$!; "
                                   "while [ ! -s BMP_DATA/BMPDATA.BIN ]; do sleep 0.01; done; kill -" +
                                   signal_name + " $pid; wait $pid; echo $? >../run.status";
        ASSERT_EQ(testkit::run_program("sh", {"-c", script}, work_, {}, "", testkit::kHangLimit).status, 0);
        EXPECT_EQ(testkit::read_text(scratch_.path() / "run.status"), "2\n");
        const std::string err = testkit::read_text(scratch_.path() / "run.err");
        EXPECT_EQ(err.rfind("interrupted: " + kPair + " hold ", 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        const std::size_t kept = fs::file_size(table_path()) / kEntrySize;
        EXPECT_LT(kept, 40u);
        expect_consistent_pair(kept);
    }
}

TEST_F(ConverterRun, AFileSizeLimitIsAFailedWrite)
{
    struct Case {
        const char* what;
        unsigned blocks;  // of 512 bytes: sh's ulimit -f
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pictures;
        std::string err;
        std::size_t kept;
    };
    // 33 one-pixel pictures need 528 bytes of table, written at the end
    // after its first entry (the write that meets the limit puts 31 more
    // entries in), and 66 of pixels; 4 x 4 and 1024 x 600 pictures need 32
    // bytes and 1.2 MB.
    const Case cases[] = {
        {"the table", 1, std::vector<std::pair<std::uint32_t, std::uint32_t>>(33, {1, 1}),
         "cannot write " + kTableName + ": File too large", 32},
        {"the pixel data", 8, {{4, 4}, {1024, 600}, {4, 4}}, "cannot write " + kDataName + ": File too large", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_afresh(c.pictures);
        const std::string script =
            "ulimit -f " + std::to_string(c.blocks) + " && exec '" + std::string(BMP565_PROGRAM) + "' >/dev/null";
        const testkit::ProcessResult result = testkit::run_program("sh", {"-c", script}, work_);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err.rfind(c.err + "\n", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(kPair + " cut back to"), std::string::npos) << result.err;
        expect_consistent_pair(c.kept);
    }
}

#ifdef __linux__
TEST_F(ConverterRun, AStopEndsTheRunWhileItWaitsOnTheConsoleOrADevice)
{
    // Two waits that never end by themselves: the console lines of 600
    // one-pixel pictures overfill a pipe of 4 KiB that is never read; the
    // 2 MB of pixels of one picture overfill a terminal (a pty) that is
    // never read, in place of BMPDATA.BIN, so that the writing thread waits
    // in the device and the run waits for it. Signalled there, the run must
    // end on its own.
    struct Case {
        const char* what;
        bool on_console;
    };
    const std::string err_path = (scratch_.path() / "run.err").string();
    const std::string work = work_.string();
    for (const Case& c : {Case{"the console", true}, Case{"a terminal as the pixel data", false}}) {
        for (const int signal_number : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(signal_number));
            start_afresh();
            int ends[2] = {-1, -1};  // what the run fills, and the end nobody reads
            if (c.on_console) {
                put(0, sized(1, 1));
                for (unsigned i = 1; i < 600; ++i) fs::create_hard_link(source(0), source(i));
                ASSERT_EQ(pipe(ends), 0);
                std::swap(ends[0], ends[1]);
                ASSERT_GE(fcntl(ends[0], F_SETPIPE_SZ, 4096), 4096);
            } else {
                put(0, sized(1000, 1000));
                ends[1] = posix_openpt(O_RDWR | O_NOCTTY);
                ASSERT_GE(ends[1], 0);
                ASSERT_EQ(grantpt(ends[1]), 0);
                ASSERT_EQ(unlockpt(ends[1]), 0);
                fs::create_symlink(ptsname(ends[1]), data_path());
            }
            const pid_t pid = testkit::start_program(BMP565_PROGRAM, work, c.on_console ? ends[0] : -1, err_path);
            ASSERT_GE(pid, 0);
            if (c.on_console) ::close(ends[0]);
            // Bytes wait unread and the run is asleep in the kernel.
            const auto asleep_on_full_output = [&] {
                int queued = 0;
                if (ioctl(ends[1], FIONREAD, &queued) != 0 || queued < 4095) return false;  // a terminal holds 4095
                const std::string stat = testkit::read_text("/proc/" + std::to_string(pid) + "/stat");
                const std::size_t after_name = stat.rfind(") ");
                return after_name != std::string::npos && stat.compare(after_name + 2, 1, "S") == 0;
            };
            // A watchdog of its own: a run that never fills the output fails here
            // in seconds.
            for (int tries = 0; tries < 500 && !asleep_on_full_output(); ++tries) usleep(10000);
            EXPECT_TRUE(asleep_on_full_output());
            usleep(100000);  // still asleep: the output is full for good
            ASSERT_EQ(kill(pid, signal_number), 0);
            int status = 0;
            // The run's own alarm ends a console write a second after the stop;
            // a run still there after three has missed it.
            const bool ended = testkit::wait_or_kill(pid, status, 3);
            if (!ended) ADD_FAILURE() << "the run went on waiting after the signal";
            ::close(ends[1]);
            if (!ended) continue;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
            const std::string err = testkit::read_text(err_path);
            EXPECT_EQ(err.rfind("interrupted: " + kPair + " hold ", 0), 0u) << err;
            EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
            const std::size_t kept = fs::file_size(table_path()) / kEntrySize;
            if (c.on_console) {
                EXPECT_LT(kept, 600u);
                expect_consistent_pair(kept);
            } else {
                EXPECT_EQ(kept, 0u) << "the picture was not written whole";
            }
        }
    }
}

TEST_F(ConverterRun, AConsoleMadeNonBlockingIsWaitedFor)
{
    // Another program set O_NONBLOCK on the pipe the console lines go to
    // (the flag is the pipe's, shared with whoever holds it), and reads
    // them 0.3 s late: a full pipe then fails a write at once, which is no
    // reason to stop.
    put(0, sized(1, 1));
    for (unsigned i = 1; i < 600; ++i) fs::create_hard_link(source(0), source(i));
    Expected expected;
    for (unsigned i = 0; i < 600; ++i) expected.add(sized(1, 1));
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
    const std::string err_path = (scratch_.path() / "run.err").string();
    const std::string work = work_.string();
    const pid_t pid = testkit::start_program(BMP565_PROGRAM, work, ends[1], err_path, ends[0]);
    ASSERT_GE(pid, 0);
    ::close(ends[1]);
    usleep(300000);
    // Read to the end, with a watchdog of its own: ten seconds at most.
    std::string out;
    for (int quiet = 0; quiet < 100;) {
        pollfd ready{ends[0], POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) {
            ++quiet;
            continue;
        }
        char bytes[4096];
        const ssize_t n = ::read(ends[0], bytes, sizeof bytes);
        if (n <= 0) break;
        out.append(bytes, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    const bool ended = testkit::wait_or_kill(pid, status, 3);
    if (!ended) ADD_FAILURE() << "the run did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(testkit::read_text(err_path), "");
    EXPECT_EQ(out, expected.out);
    expect_files(expected);
}
#endif

#ifdef BMP565_FAILING_IO
TEST_F(ConverterRun, AStopDuringAPictureKeepsNoneOfIt)
{
    // The signal comes as the walk reads its first rows: the picture is not
    // whole, and the pair is left empty, its entry never written.
    put(0, sized(1024, 600));  // 1.2 MB of pixel data: more than one output buffer
    put(1, sized(4, 4));
    const std::string first_line = std::string("000.BMP\txsize 1024,ysize 600") + kEol;
    for (const char* setting : {"BMP565_SIGNAL_READ=000.bmp:2:2", "BMP565_SIGNAL_READ=000.bmp:2:15"}) {
        SCOPED_TRACE(setting);
        std::string log;
        const testkit::ProcessResult result = run_logging_writes({setting}, log);
        // The rows decoded before the stop are cut away: they are never
        // written (on a slow disk their write held the stop for seconds).
        EXPECT_EQ(log.find("BMPDATA.BIN"), std::string::npos) << log;
        EXPECT_EQ(log.find("TABLE.BIN"), std::string::npos) << log;
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, first_line);
        EXPECT_EQ(result.err, lines({"interrupted: " + kPair + " hold no picture, cut back to them"}));
        EXPECT_EQ(fs::file_size(table_path()), 0u);
        EXPECT_EQ(fs::file_size(data_path()), 0u);
    }
}

TEST_F(ConverterRun, AKilledRunLeavesNoEntryForPixelsThatAreNotThere)
{
    // A run killed (SIGKILL, the system out of memory) leaves what its writes
    // had put in the files: each write to the table comes after the writes
    // that hold the pixels its entries name. The entries are gathered: the
    // first once its pixels are in the file, the others at the end. Pictures
    // of 20,000 bytes, whose pixels wait in the 512 KiB buffer long after
    // their entry is made.
    constexpr unsigned kPictures = 60;
    constexpr std::uint64_t kPictureBytes = 2 * 100 * 100;
    put(0, sized(100, 100));
    Expected expected;
    expected.add(sized(100, 100));
    for (unsigned i = 1; i < kPictures; ++i) {
        fs::create_hard_link(source(0), source(i));
        expected.add(sized(100, 100));
    }
    std::string log;
    const testkit::ProcessResult result = run_logging_writes({}, log);
    EXPECT_EQ(result.status, 1) << result.err;
    expect_files(expected);
    std::istringstream writes(log);
    std::string name;
    std::uint64_t bytes = 0, pixels = 0, entries = 0;
    long long at = 0;
    std::vector<std::uint64_t> table_writes;
    while (writes >> name >> bytes >> at) {
        if (name == "BMPDATA.BIN") pixels += bytes;
        if (name != "TABLE.BIN") continue;
        entries += bytes / kEntrySize;
        table_writes.push_back(bytes);
        EXPECT_LE(entries * kPictureBytes, pixels) << log;
    }
    EXPECT_EQ(table_writes, (std::vector<std::uint64_t>{kEntrySize, (kPictures - 1) * kEntrySize}));
}
#endif
#endif

}  // namespace
}  // namespace bmp565
