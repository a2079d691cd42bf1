#include "pair_writer/device_file_writers.h"

#include <gtest/gtest.h>
#ifdef __linux__
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdint>
#include <vector>

#include "bmp_writer.h"
#include "format/rgb565_encoders.h"
#include "pair_writer/file_room.h"
#include "support/scratch.h"

namespace bmp565 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes 24-bit pixels into the writer, as the reader does with a row.
void append(PixelDataWriter& pixels, const std::uint8_t* bgr, std::size_t count)
{
    encode_bgr_pixels(bgr, pixels.reserve(count), count);
    pixels.commit(count);
}

TEST(Writers, WriteTheTwoFilesOfATwoPictureRun)
{
    testkit::ScratchDir dir;
    const std::string table_path = (dir.path() / "TABLE.BIN").string();
    const std::string data_path = (dir.path() / "BMPDATA.BIN").string();
    testkit::write_file(table_path, Bytes(100, 0x55));  // old contents are emptied
    ImageTableWriter table;
    PixelDataWriter pixels;
    ASSERT_EQ(table.create(table_path), 0);
    ASSERT_EQ(pixels.create(data_path), 0);

    table.append({0, 20, 10, 0});
    Bytes picture0(3 * 200);
    for (std::size_t i = 0; i < 200; ++i) picture0[3 * i + 2] = 0xFF;
    append(pixels, picture0.data(), 200);
    table.append({1, 3, 2, 400});
    const std::uint8_t picture1[] = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x08, 0x04, 0x08,
                                     0x07, 0x03, 0x07, 0xFF, 0xFF, 0xFF, 0x0A, 0x0D, 0x1A};
    append(pixels, picture1, 6);
    EXPECT_EQ(table.close(), 0);
    EXPECT_EQ(pixels.close(), 0);

    const Bytes written_table = testkit::read_file(table_path);
    ASSERT_EQ(written_table.size(), 32u);
    EXPECT_EQ(Bytes(written_table.begin() + 16, written_table.end()),
              (Bytes{0x01, 0x00, 0x03, 0x00, 0x02, 0x00, 0x90, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0}));
    const Bytes data = testkit::read_file(data_path);
    ASSERT_EQ(data.size(), 412u);
    for (std::size_t i = 0; i < 200; ++i) {
        ASSERT_EQ(data[2 * i], 0xF8) << i;
        ASSERT_EQ(data[2 * i + 1], 0x00) << i;
    }
    EXPECT_EQ(Bytes(data.begin() + 400, data.end()),
              (Bytes{0x07, 0xE0, 0x00, 0x1F, 0x08, 0x21, 0x00, 0x00, 0xFF, 0xFF, 0x18, 0x61}));
}

TEST(Writers, PixelDataLongerThanTheBufferReachesTheFileWhole)
{
    testkit::ScratchDir dir;
    const std::string path = (dir.path() / "BMPDATA.BIN").string();
    PixelDataWriter pixels;
    ASSERT_EQ(pixels.create(path), 0);
    const std::size_t count = 1000000;  // more than two buffers of output
    Bytes bgr(3 * count);
    for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
    for (std::size_t done = 0; done < count; done += 1000) append(pixels, bgr.data() + 3 * done, 1000);
    ASSERT_EQ(pixels.close(), 0);

    const Bytes data = testkit::read_file(path);
    ASSERT_EQ(data.size(), 2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned value = rgb565(bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]);
        ASSERT_EQ(data[2 * i], value >> 8) << i;
        ASSERT_EQ(data[2 * i + 1], value & 0xFF) << i;
    }
}

#ifdef __linux__
// Room is set aside for the pixel data before it is written: a large
// picture's own, or for small ones several MiB ahead. A run that stops
// inside a large picture gives back at close what it left unwritten; room
// set aside ahead is left to the next run, which frees it as it empties the
// file, as it does when a run was killed before it wrote anything.
TEST(Writers, RoomSetAsideIsGivenBackOrFreedByTheNextRun)
{
    testkit::ScratchDir dir;
    const std::string path = (dir.path() / "BMPDATA.BIN").string();
    bool quota_free = false;
    {
        const std::string probe = (dir.path() / "probe").string();
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0666);
        ASSERT_GE(fd, 0);
        struct stat st;
        const bool supported = sets_room_aside(fd) && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0 &&
                               ::fstat(fd, &st) == 0 && st.st_blocks > 0;
        quota_free = has_no_quotas(fd) && free_space(fd) >= 2 * PixelDataWriter::kSpare;
        const bool room = free_space(fd) >= 64u * 1024 * 1024;
        ::close(fd);
        if (!supported || !room) GTEST_SKIP() << "the scratch folder is not on ext4, or has too little room";
        if (!quota_free) RecordProperty("room_ahead", "not tested: quotas, or less than 512 MiB free");
    }
    const auto taken = [&] {
        struct stat st;
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return std::uint64_t{512} * static_cast<std::uint64_t>(st.st_blocks);
    };
    const auto emptied_by_the_next_run = [&] {
        OutputFile file(64 * 1024);
        ASSERT_EQ(file.open_for_writing(path), 0);
        bool emptied = false;
        ASSERT_EQ(file.truncate(emptied), 0);
        EXPECT_EQ(taken(), 0u);
        EXPECT_EQ(file.close(), 0);
    };
    const Bytes bgr(3 * 1000, 0x40);
    {
        SCOPED_TRACE("a large picture, the run stopped inside it");
        PixelDataWriter pixels;
        ASSERT_EQ(pixels.create(path), 0);
        pixels.expect_picture(0, 4 * 1024 * 1024);  // 8 MiB of pixel data
        EXPECT_GE(taken(), 8u * 1024 * 1024);
        append(pixels, bgr.data(), 1000);
        ASSERT_EQ(pixels.close(), 0);
        EXPECT_EQ(std::filesystem::file_size(path), 2000u);
        EXPECT_LE(taken(), 64u * 1024);
    }
    if (quota_free) {
        SCOPED_TRACE("a small picture, written whole, with room ahead");
        PixelDataWriter pixels;
        ASSERT_EQ(pixels.create(path), 0);
        pixels.expect_picture(0, 1000);
        EXPECT_GE(taken(), PixelDataWriter::kAhead);
        append(pixels, bgr.data(), 1000);
        ASSERT_EQ(pixels.close(), 0);
        EXPECT_EQ(std::filesystem::file_size(path), 2000u);
        // Not cut at close: on ext4 that would put the new size on the disk
        // before the data. The room is freed by the next run instead.
        EXPECT_GE(taken(), PixelDataWriter::kAhead);
        EXPECT_LE(taken(), PixelDataWriter::kAhead + 64u * 1024);
        emptied_by_the_next_run();
    }
    {
        SCOPED_TRACE("room set aside, nothing written: a run killed at once");
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 8 * 1024 * 1024), 0);
        ::close(fd);
        ASSERT_GE(taken(), 8u * 1024 * 1024);
        emptied_by_the_next_run();
    }
}
#endif

}  // namespace
}  // namespace bmp565
