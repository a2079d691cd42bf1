// A run that meets the end of the disk or of the pixel data's addresses:
// a full tmpfs, a full ext4 file system with the room set aside, pixel data
// that ends at 4 GiB. The run exits 2 with a message, and the two files hold
// exactly the pictures written whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/converter_fixture.h"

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

#ifndef _WIN32
TEST_F(ConverterRun, PixelDataEndingAtExactlyFourGigabytesLeavesNoAddressForTheNextPicture)
{
    // Two RLE pictures of 32768 x 32768 that end at once (every pixel is
    // palette entry 0): 2^31 bytes of pixel data each, into /dev/null.
    BmpPicture huge = sized(32768, 32768);
    huge.bits = 8;
    huge.compression = 1;
    huge.palette = {{1, 2, 3}};
    huge.rle = {0, 1};
    put(0, huge);
    put(1, huge);
    put(2, sized(0, 0));
    fs::create_symlink("/dev/null", data_path());
    const testkit::ProcessResult result = run();
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, lines({source_name(2) + ": its data offset, 4294967296, cannot be addressed: " + kDataName +
                                 " already holds 4 GiB, all a 32-bit data offset can address"}));
    EXPECT_EQ(fs::file_size(table_path()), 2 * kEntrySize);
}
#endif

#ifdef __linux__
// A real full disk: BMP_DATA on a small tmpfs, mounted in a private mount
// namespace so that nothing outside the test sees it.
TEST_F(ConverterRun, FullFilesystemLeavesThePicturesWrittenWhole)
{
    const fs::path probe = scratch_.path() / "probe";
    fs::create_directories(probe);
    const std::string can_mount =
        "unshare -m sh -c 'mount -t tmpfs -o size=4k tmpfs " + probe.string() + "' >/dev/null 2>&1";
    if (std::system(can_mount.c_str()) != 0) {
        if (std::getenv("CI") != nullptr) FAIL() << "CI must be able to mount a tmpfs in a mount namespace (root)";
        GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace (needs root and unshare)";
    }
    struct Case {
        const char* what;
        const char* size;  // of the filesystem; the table takes one page of it
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pictures;
        std::size_t kept;
    };
    // 257 one-pixel pictures on two pages: the first picture's pixels take
    // one, its entry the other; the other pixels go into the first page at
    // the end, then the other entries, in one write: 255 of them fill the
    // table's page, the 257th finds no room. The pair is cut back to the
    // pictures whose entries reached the file.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> table_case(257, {1, 1});
    const Case cases[] = {
        // 60 KiB for pixels, the first picture needs 78 KiB
        {"during the first picture", "64k", {{200, 200}, {4, 4}}, 0},
        // 1023 pages for pixels: four pictures of 980000 bytes fit, the fifth is cut
        {"during a later picture", "4m", {{700, 700}, {700, 700}, {700, 700}, {700, 700}, {700, 700}, {700, 700}}, 4},
        // 2047 pages for pixels: three pictures of 2 MiB fit, the fourth is cut
        {"during a later picture whose room is set aside",
         "8m",
         {{1024, 1024}, {1024, 1024}, {1024, 1024}, {1024, 1024}, {1024, 1024}},
         3},
        // 61440 bytes for pixels, which all wait in the buffer until the files are closed
        {"at close", "64k", {{128, 80}, {128, 80}, {128, 80}, {128, 80}}, 3},
        {"in the table", "8k", table_case, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_afresh(c.pictures);
        const fs::path saved = scratch_.path() / "saved";
        fs::remove_all(saved);
        fs::create_directories(saved);
        const std::string script = std::string("mount -t tmpfs -o size=") + c.size + " tmpfs BMP_DATA || exit 99; '" +
                                   BMP565_PROGRAM + "' >../run.out 2>../run.err; echo $? >../run.status; '" +
                                   BMP565_INSPECT + "' >../inspect.out 2>&1; echo $? >../inspect.status; " +
                                   "cp BMP_DATA/TABLE.BIN BMP_DATA/BMPDATA.BIN ../saved/";
        ASSERT_EQ(testkit::run_program("unshare", {"-m", "sh", "-c", script}, work_).status, 0);
        const fs::path base = scratch_.path();
        EXPECT_EQ(testkit::read_text(base / "run.status"), "2\n");
        const std::string err = testkit::read_text(base / "run.err");
        EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
        EXPECT_NE(err.find(kPair + " cut back to"), std::string::npos) << err;
        EXPECT_EQ(testkit::read_text(base / "inspect.status"), "0\n") << testkit::read_text(base / "inspect.out");
        EXPECT_EQ(fs::file_size(saved / "TABLE.BIN"), kEntrySize * c.kept) << err;
        std::uint64_t pixels = 0;
        for (std::size_t i = 0; i < c.kept; ++i) pixels += 2ull * c.pictures[i].first * c.pictures[i].second;
        EXPECT_EQ(fs::file_size(saved / "BMPDATA.BIN"), pixels);
    }
}
#endif

#ifdef __linux__
// On ext4 the pixel data's room is set aside before it is written. On a
// small ext4 file system, loop-mounted in a private mount namespace: a run
// that fits completes, one that does not is cut back to the pictures
// written whole, and neither leaves room taken past the data.
TEST_F(ConverterRun, RoomSetAsideOnAFullExt4FileSystemFailsNoRunThatFits)
{
    const fs::path image = scratch_.path() / "ext4.img";
    const std::string make = "truncate -s 40M '" + image.string() + "' && mkfs.ext4 -q -F -m 0 '" + image.string() +
                             "' >/dev/null 2>&1 && unshare -m sh -c 'mount -o loop " + image.string() + " " +
                             scratch_.path().string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "cannot make and loop-mount an ext4 file system (needs mkfs.ext4, root and a loop device)";
    struct Case {
        const char* what;
        unsigned pictures;
        std::uint32_t side;  // of the square pictures
        bool fits;
        const char* image = "40M";
        // Pictures of their own, out of the page cache when the run starts:
        // their headers are counted as they are read in, not waited for.
        bool cold = false;
    };
    const Case cases[] = {
        // 2 MiB of pixel data each: room set aside picture by picture
        {"a run that fits", 10, 1024, true},
        {"a run that does not", 24, 1024, false},
        // 20,000 bytes each, on a file system with the room to set 4 MiB aside
        // ahead of them: cut to the pictures there are
        {"small pictures, room set aside ahead", 3, 100, true, "320M"},
        {"small pictures out of the page cache", 40, 100, true, "320M", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_afresh();
        put(0, sized(c.side, c.side));
        for (unsigned i = 1; i < c.pictures; ++i) {
            if (c.cold)
                fs::copy_file(source(0), source(i));
            else
                fs::create_hard_link(source(0), source(i));
        }
        ASSERT_EQ(std::system(("truncate -s " + std::string(c.image) + " '" + image.string() +
                               "' && mkfs.ext4 -q -F -m 0 '" + image.string() + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        const fs::path saved = scratch_.path() / "saved";
        fs::remove_all(saved);
        fs::create_directories(saved);
        const std::string evict =
            c.cold ? "sync BMP_FILE/*.bmp && for f in BMP_FILE/*.bmp; do dd if=\"$f\" iflag=nocache count=0 "
                     "status=none || exit 98; done; "
                   : "";
        const std::string script = "mount -o loop '" + image.string() + "' BMP_DATA || exit 99; " + evict + "'" +
                                   BMP565_PROGRAM + "' >../run.out 2>../run.err; echo $? >../run.status; '" +
                                   BMP565_INSPECT + "' >../inspect.out 2>&1; echo $? >../inspect.status; " +
                                   "stat -c '%s %b %B' BMP_DATA/BMPDATA.BIN >../room; " +
                                   "cp BMP_DATA/TABLE.BIN BMP_DATA/BMPDATA.BIN ../saved/";
        ASSERT_EQ(testkit::run_program("unshare", {"-m", "sh", "-c", script}, work_).status, 0);
        const fs::path base = scratch_.path();
        const std::string err = testkit::read_text(base / "run.err");
        EXPECT_EQ(testkit::read_text(base / "run.status"), c.fits ? "1\n" : "2\n") << err;
        EXPECT_EQ(testkit::read_text(base / "inspect.status"), "0\n") << testkit::read_text(base / "inspect.out");
        const std::uint64_t kept = fs::file_size(saved / "TABLE.BIN") / kEntrySize;
        EXPECT_EQ(fs::file_size(saved / "BMPDATA.BIN"), kept * 2 * c.side * c.side);
        if (c.fits) {
            EXPECT_EQ(kept, c.pictures);
        } else {
            EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
            EXPECT_GE(kept, 10u) << err;  // the room set aside took nothing the pictures did not need
        }
        std::uint64_t size = 0, blocks = 0, block_unit = 0;
        std::istringstream(testkit::read_text(base / "room")) >> size >> blocks >> block_unit;
        EXPECT_LE(blocks * block_unit, size + 64 * 1024) << "room left past the data";
    }
}
#endif

}  // namespace
}  // namespace bmp565
