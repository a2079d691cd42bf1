// The BMP reader's input: pictures larger than its buffer, wide rows read
// once, no byte read twice a walk, and a picture read through the
// descriptor it was counted with.
#include <gtest/gtest.h>

#include <cstdint>

#ifdef __linux__
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "bmp_reader/input_file.h"
#include "run/pictures_ahead.h"
#include "support/reference_bmp.h"
#include "support/source_bitmap_fixture.h"

namespace bmp565 {
namespace {

using namespace bitmap_testing;

TEST_F(SourceBitmapTest, PicturesLargerThanTheStreamBufferWalkInOrder)
{
    // Several buffer refills in each direction; the widest rows the format allows.
    struct Case {
        std::uint32_t width, height;
        std::uint16_t bits;
    };
    const Case cases[] = {{701, 263, 24}, {65535, 3, 24}, {1500, 400, 8}, {65535, 3, 32}, {40000, 9, 16}};
    for (const Case& c : cases) {
        for (const bool top_down : {false, true}) {
            BmpPicture picture;
            picture.width = c.width;
            picture.height = c.height;
            picture.top_down = top_down;
            picture.bits = c.bits;
            if (c.bits == 8) picture.palette = test_palette(256);
            SCOPED_TRACE(testing::Message()
                         << c.width << "x" << c.height << " " << c.bits << " bits" << (top_down ? " top-down" : ""));
            const Bytes file = testkit::make_bmp(picture);
            const Values walked = walk(file);
            const testkit::ReferencePicture reference = testkit::reference_decode(file);
            ASSERT_TRUE(reference.accepted);
            EXPECT_TRUE(walked == reference.pixels);
        }
    }
}

TEST_F(SourceBitmapTest, RowsWiderThanHalfTheBufferAreReadOnce)
{
    for (const std::uint16_t bits : {std::uint16_t{24}, std::uint16_t{32}}) {
        for (const bool top_down : {false, true}) {
            BmpPicture picture;
            picture.width = 65535;
            picture.height = 20;
            picture.bits = bits;
            picture.top_down = top_down;
            const Bytes file = testkit::make_bmp(picture);
            SourceBitmap source;
            ASSERT_TRUE(open(file, source).ok());
            CollectingSink sink;
            ASSERT_TRUE(source.walk_pixels(sink).ok());
            // The header once more, and nothing of the pixels twice.
            EXPECT_LE(source.bytes_read(), file.size() + kBitmapHeaderBytes) << bits << " bits, top-down " << top_down;
        }
    }
}

#ifdef __linux__
// A run counts the pictures ahead through descriptors it then reads them
// ahead and converts them through: each is opened once. What is read is
// what was opened, even when the name is given another file in between.
TEST_F(SourceBitmapTest, APictureCountedAheadIsReadThroughTheDescriptorItWasCountedWith)
{
    const auto picture_of = [](std::uint8_t blue) {
        BmpPicture picture;
        picture.width = 2;
        picture.height = 1;
        Bytes file = testkit::make_bmp(picture);
        for (std::size_t i = 0; i < 2; ++i) file[54 + 3 * i] = blue;
        return file;
    };
    const std::filesystem::path folder = dir_.path() / "BMP_FILE";
    std::filesystem::create_directory(folder);
    for (const char* name : {"000.bmp", "001.bmp", "002.bmp"})
        testkit::write_file((folder / name).string(), picture_of(10));
    PicturesAhead ahead;
    EXPECT_EQ(ahead.bytes_from(1, UINT64_MAX, folder.string(), CaseVariants()), 2u * 2 * kBytesPerPixel);
    const int counted = ahead.take(1);
    ASSERT_GE(counted, 0);
    EXPECT_EQ(ahead.take(1), -1);  // taken once
    EXPECT_EQ(ahead.take(0), -1);  // never counted

    const std::string path = (folder / "001.bmp").string();
    testkit::write_file((folder / "new.bmp").string(), picture_of(200));
    std::filesystem::rename(folder / "new.bmp", path);
    SourceBitmap source;
    source.read_ahead(path.c_str(), counted);
    // A second descriptor for a name held already is closed, not leaked.
    const int again = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(again, 0);
    source.read_ahead(path.c_str(), again);
    errno = 0;
    EXPECT_EQ(::fcntl(again, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);

    ASSERT_TRUE(source.open(path).ok());
    CollectingSink sink;
    ASSERT_TRUE(source.walk_pixels(sink).ok());
    EXPECT_EQ(sink.values(), (Values{rgb565(10, 0, 0), rgb565(10, 0, 0)}));
    source.close();
    // Opened again without one held, the name gives the file it has now.
    ASSERT_TRUE(source.open(path).ok());
    CollectingSink now;
    ASSERT_TRUE(source.walk_pixels(now).ok());
    EXPECT_EQ(now.values(), (Values{rgb565(200, 0, 0), rgb565(200, 0, 0)}));

    // The other way round: a picture the run has opened ahead is counted
    // through that descriptor, which stays the stream's, not opened again.
    const std::string next = (folder / "002.bmp").string();
    source.read_ahead(next.c_str());
    BmpPicture wider;
    wider.width = 5;
    wider.height = 1;
    testkit::write_file((folder / "new.bmp").string(), testkit::make_bmp(wider));
    std::filesystem::rename(folder / "new.bmp", next);
    PicturesAhead later;
    EXPECT_EQ(later.bytes_from(2, UINT64_MAX, folder.string(), CaseVariants(), &source), 2u * kBytesPerPixel);
    EXPECT_EQ(later.take(2), -1);
    ASSERT_TRUE(source.open(next).ok());
    EXPECT_EQ(source.width(), 2u);
}

// The run asks for the pictures after each one before it opens it, past the
// series' end too: a name that is not there, or not a regular file, gives
// up none of those held.
TEST_F(SourceBitmapTest, NamesPastTheSeriesGiveUpNoneOfThePicturesOpenedAhead)
{
    const std::filesystem::path folder = dir_.path() / "BMP_FILE";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(folder / "folder.bmp");
    SourceBitmap source;
    std::vector<std::string> held;
    for (unsigned i = 0; i < InputFile::kAheadFiles; ++i) {
        held.push_back((folder / ("00" + std::to_string(i) + ".bmp")).string());
        testkit::write_file(held.back(), Bytes(100, 1));
        source.read_ahead(held.back().c_str());
    }
    for (unsigned i = 0; i < 3 * InputFile::kAheadSlots; ++i) {
        source.read_ahead((folder / ("missing" + std::to_string(i) + ".bmp")).string().c_str());
        source.read_ahead((folder / "folder.bmp").string().c_str());
    }
    for (const std::string& path : held) EXPECT_GE(source.ahead_descriptor(path.c_str()), 0) << path;
}
#endif

TEST_F(SourceBitmapTest, NoByteIsReadTwiceAWalk)
{
    // Every uncompressed kind, rows narrow and as wide as the format allows,
    // in pictures that fit the stream's buffer and pictures far larger. One
    // reader for all, as a run has.
    struct Case {
        std::uint32_t width, height;
        std::uint16_t bits;
        std::size_t palette;  // entries; fewer than 2^bits: every index is checked first
        std::uint32_t info_size;
    };
    const Case cases[] = {
        {7, 3, 24, 0, 40},       {480, 272, 24, 0, 40},   {700, 300, 24, 0, 40},  {65535, 5, 24, 0, 124},
        {65535, 20, 32, 0, 40},  {1000, 300, 32, 0, 40},  {40000, 9, 16, 0, 40},  {1500, 400, 16, 0, 56},
        {1500, 400, 8, 256, 40}, {1500, 400, 8, 256, 12}, {3000, 1500, 1, 2, 40}, {3000, 500, 4, 16, 40},
        {65535, 40, 8, 256, 40}, {1500, 400, 8, 200, 40}, {65535, 80, 1, 1, 40},  {480, 272, 8, 200, 40},
    };
    SourceBitmap source;
    for (const Case& c : cases) {
        for (const bool top_down : {false, true}) {
            BmpPicture picture;
            picture.width = c.width;
            picture.height = c.height;
            picture.top_down = top_down;
            picture.bits = c.bits;
            picture.info_header_size = c.info_size;
            if (c.bits == 16) {
                picture.compression = 3;
                picture.masks = {0xF800, 0x07E0, 0x001F};
            }
            picture.palette = test_palette(c.palette);
            const std::size_t colours = c.palette;
            if (colours > 0)
                picture.value = [colours](std::uint32_t x, std::uint32_t y) {
                    return static_cast<std::uint32_t>((x * 7 + y) % colours);
                };
            const Bytes file = testkit::make_bmp(picture);
            SCOPED_TRACE(testing::Message()
                         << c.width << "x" << c.height << " " << c.bits << " bits, " << c.palette << " colours"
                         << (top_down ? ", top-down" : "") << ": " << file.size() << " bytes");
            const testkit::ReferencePicture reference = testkit::reference_decode(file);
            ASSERT_TRUE(reference.accepted);
            const std::string path = put(file);
            // Rows taken one by one, and several at a time as the run takes them.
            const auto walk_with = [&](auto sink) {
                ASSERT_TRUE(source.open(path).ok());
                ASSERT_TRUE(source.walk_pixels(sink).ok());
                EXPECT_TRUE(sink.values() == reference.pixels);
                const std::uint64_t pixel_array = file.size() - testkit::pixel_offset(picture);
                if (c.palette == 0 || c.palette == std::size_t{1} << c.bits)
                    EXPECT_EQ(source.bytes_read(), file.size());
                else  // checked, then walked
                    EXPECT_LE(source.bytes_read(), file.size() + pixel_array);
            };
            walk_with(CollectingSink{});
            walk_with(RowsAtOnceSink{});
        }
    }
}

TEST(InputFile, WhatTheBufferHoldsIsHandedOutWithoutReadingAndNoMore)
{
    // Views of odd sizes walked through a file larger than the buffer holds,
    // each way: a view of what held_from() or held_below() counts reads
    // nothing, one byte more reads.
    testkit::ScratchDir dir;
    const std::string path = (dir.path() / "file").string();
    testkit::write_file(path, Bytes(3 * InputFile::kBufferSize + 5000, 7));
    InputFile file;
    ASSERT_EQ(file.open(path), 0);
    const std::uint64_t size = file.size();
    file.set_window(InputFile::kBufferSize - 1000);
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        const ReadAhead way = forward ? ReadAhead::forward : ReadAhead::backward;
        const std::size_t step = 3001;
        bool counted = false;
        for (std::uint64_t done = 0; done + step <= size; done += step) {
            const std::uint64_t pos = forward ? done : size - done - step;
            ASSERT_NE(file.view(pos, step, way), nullptr);
            // What the next view can have.
            const std::uint64_t next = forward ? pos + step : pos;
            const std::size_t held = forward ? file.held_from(next) : file.held_below(next);
            const std::uint64_t room = forward ? size - next : next;
            if (held == 0 || held >= room || held >= file.capacity()) continue;
            counted = true;
            const std::uint64_t read = file.bytes_read();
            EXPECT_NE(file.view(forward ? next : next - held, held, way), nullptr);
            EXPECT_EQ(file.bytes_read(), read) << "at " << next;
            EXPECT_NE(file.view(forward ? next : next - held - 1, held + 1, way), nullptr);
            EXPECT_GT(file.bytes_read(), read) << "at " << next;
        }
        EXPECT_TRUE(counted);
    }
    // A file read whole at its first view: a view still has at most the
    // capacity of it.
    const std::string whole = (dir.path() / "whole").string();
    testkit::write_file(whole, Bytes(2 * InputFile::kBufferSize, 7));
    ASSERT_EQ(file.open(whole), 0);
    ASSERT_NE(file.view(0, 1, ReadAhead::forward), nullptr);
    EXPECT_EQ(file.held_from(1), file.capacity());
    EXPECT_EQ(file.held_below(file.size() - 1), file.capacity());
}

#ifdef __linux__
TEST_F(SourceBitmapTest, ABottomUpFileOnTheDiskIsWalkedInTheFilesOrder)
{
    // Rows come bottom row first, read forward, only to a sink that takes
    // them, and only from a bottom-up file larger than the stream's first
    // read whose end is still on the disk: from memory a walk goes top row
    // first, as ever. Either way the rows are the same, each byte read once.
    if (!testkit::drop_from_memory(put(Bytes(4096, 1))))
        GTEST_SKIP() << "the scratch folder's file system keeps its files in memory";
    struct Case {
        const char* what;
        std::uint32_t width, height;
        std::uint16_t bits;
        std::size_t palette;
        bool top_down, on_disk, in_file_order;
    };
    const Case cases[] = {
        {"24 bits, on the disk", 1024, 600, 24, 0, false, true, true},
        {"24 bits, in memory", 1024, 600, 24, 0, false, false, false},
        {"8 bits, 256 colours, on the disk", 1500, 800, 8, 256, false, true, true},
        {"8 bits, 200 colours: checked whole first, then on the disk", 1500, 800, 8, 200, false, true, true},
        {"top-down, on the disk", 1024, 600, 24, 0, true, true, false},
        {"read whole at the first read, on the disk", 400, 400, 24, 0, false, true, false},
    };
    SourceBitmap source;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpPicture picture;
        picture.width = c.width;
        picture.height = c.height;
        picture.bits = c.bits;
        picture.top_down = c.top_down;
        picture.palette = test_palette(c.palette);
        if (c.palette > 0)
            picture.value = [colours = c.palette](std::uint32_t x, std::uint32_t y) {
                return static_cast<std::uint32_t>((x * 7 + y) % colours);
            };
        const Bytes file = testkit::make_bmp(picture);
        const testkit::ReferencePicture reference = testkit::reference_decode(file);
        ASSERT_TRUE(reference.accepted);
        const std::string path = put(file);
        for (const bool sink_takes_them : {false, true}) {
            // Dropped once the stream's first read has been made, which the
            // system reads ahead of by as much as it is set to.
            ASSERT_TRUE(source.open(path).ok());
            if (c.on_disk) {
                ASSERT_TRUE(testkit::drop_from_memory(path));
            }
            CollectingSink sink;
            sink.bottom_first = sink_takes_them;
            ASSERT_TRUE(source.walk_pixels(sink).ok());
            EXPECT_EQ(sink.took_bottom_first, sink_takes_them && c.in_file_order);
            EXPECT_TRUE(sink.values() == reference.pixels) << "the sink takes them: " << sink_takes_them;
            if (c.palette != 200) {
                EXPECT_EQ(source.bytes_read(), file.size());
            }
        }
    }
}
#endif

}  // namespace
}  // namespace bmp565
