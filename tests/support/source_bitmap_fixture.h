// The BMP reader's tests: a picture written by the tests' BMP writer, opened
// and walked through a SourceBitmap, and the rows it hands on as RGB565
// values.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_reader/source_bitmap.h"
#include "bmp_writer.h"
#include "format/device_files.h"
#include "support/reference_bmp.h"
#include "support/scratch.h"

namespace bmp565 {
namespace bitmap_testing {

using Bytes = std::vector<std::uint8_t>;
using Values = std::vector<std::uint16_t>;
using testkit::Bgr;
using testkit::BmpPicture;
using testkit::test_palette;

// Collects a walk's rows as RGB565 values, top row first. With
// `bottom_first` it takes the rows of a bottom-up file in the file's order
// when offered them, and puts them back in order. Each row is reserved with
// guard bytes after it, which a walk that stores past the row's end
// changes: a fault here, where a run's rows share one block.
struct CollectingSink {
    static constexpr std::size_t kGuardBytes = 64;
    static constexpr std::uint8_t kGuard = 0xA5;
    Bytes bytes;
    Bytes reserved;  // the row in hand, and its guard bytes
    std::size_t rows = 0;
    bool bottom_first = false;
    bool took_bottom_first = false;
    bool take_rows_bottom_first(std::uint64_t)
    {
        took_bottom_first = bottom_first;
        return bottom_first;
    }
    std::uint8_t* reserve(std::size_t count)
    {
        reserved.assign(2 * count, 0xCC);
        reserved.resize(2 * count + kGuardBytes, kGuard);
        return reserved.data();
    }
    void commit(std::size_t count)
    {
        const std::size_t stored = 2 * count;
        for (std::size_t i = stored; i < reserved.size(); ++i)
            if (reserved[i] != kGuard) {
                ADD_FAILURE() << "row " << rows << " was stored into " << i - stored + 1 << " bytes past its end";
                break;
            }
        bytes.insert(bytes.end(), reserved.begin(), reserved.begin() + static_cast<std::ptrdiff_t>(stored));
        ++rows;
    }
    bool stopped() const { return false; }
    Values values() const
    {
        Values v;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            v.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
        if (took_bottom_first && rows > 0) {
            const std::size_t width = v.size() / rows;
            Values top_first;
            for (std::size_t row = rows; row-- > 0;)
                top_first.insert(top_first.end(), v.begin() + long(row * width), v.begin() + long((row + 1) * width));
            return top_first;
        }
        return v;
    }
};

// Takes a walk's rows several at a time, as the run's sink does: rooms of
// 1, 2, 3, 5, 8 and 13 rows in turn (fewer when the walk asks for fewer),
// every other one filled from its end down, each with guard bytes on both
// sides.
struct RowsAtOnceSink : CollectingSink {
    unsigned turn = 0;
    RowRoom room;
    std::size_t row_bytes = 0;
    RowRoom reserve_rows(std::size_t width, std::uint32_t most)
    {
        static constexpr std::uint32_t kRooms[] = {1, 2, 3, 5, 8, 13};
        const std::uint32_t rows_now = std::min(most, kRooms[turn % 6]);
        row_bytes = 2 * width;
        reserved.assign(kGuardBytes, kGuard);
        reserved.resize(kGuardBytes + rows_now * row_bytes, 0xCC);
        reserved.resize(reserved.size() + kGuardBytes, kGuard);
        const bool down = turn++ % 2 == 1;
        room.rows = rows_now;
        room.step = down ? -static_cast<std::ptrdiff_t>(row_bytes) : static_cast<std::ptrdiff_t>(row_bytes);
        room.first = reserved.data() + kGuardBytes + (down ? (rows_now - 1) * row_bytes : 0);
        return room;
    }
    void commit_rows(std::size_t width, std::uint32_t count)
    {
        EXPECT_EQ(2 * width, row_bytes);
        EXPECT_LE(count, room.rows);
        for (std::size_t i = 0; i < kGuardBytes; ++i)
            if (reserved[i] != kGuard || reserved[reserved.size() - 1 - i] != kGuard) {
                ADD_FAILURE() << "the rows from row " << rows << " on were stored outside their room";
                break;
            }
        const std::uint8_t* row = room.first;
        for (std::uint32_t k = 0; k < count; ++k, row += room.step) bytes.insert(bytes.end(), row, row + row_bytes);
        rows += count;
    }
};

// An RLE4 or RLE8 picture of width x height with the first `colours` of
// the test palette; its codes are the caller's to add.
inline BmpPicture rle_picture(bool rle4, std::uint32_t width, std::uint32_t height, std::size_t colours)
{
    BmpPicture picture;
    picture.width = width;
    picture.height = height;
    picture.bits = rle4 ? 4 : 8;
    picture.compression = rle4 ? 2 : 1;
    picture.palette = test_palette(colours);
    return picture;
}

inline Values rgb565_of(const std::vector<Bgr>& pixels)
{
    Values v;
    for (const Bgr& p : pixels) v.push_back(rgb565(p.b, p.g, p.r));
    return v;
}

class SourceBitmapTest : public ::testing::Test {
protected:
    std::string put(const Bytes& bytes)
    {
        const std::string path = (dir_.path() / ("source" + std::to_string(count_++) + ".bmp")).string();
        testkit::write_file(path, bytes);
        return path;
    }

    BitmapStatus open(const Bytes& bytes, SourceBitmap& source) { return source.open(put(bytes)); }

    // Opens and walks the bytes as a source; the pixels in walk order.
    // The walk is made twice, taking the rows one by one and several at a
    // time, which must give the same pixels from the same reads.
    Values walk(const Bytes& bytes)
    {
        const std::string path = put(bytes);
        std::uint64_t read_one_by_one = 0, read_at_once = 0;
        const Values one_by_one = walk_with<CollectingSink>(path, read_one_by_one);
        const Values at_once = walk_with<RowsAtOnceSink>(path, read_at_once);
        EXPECT_TRUE(at_once == one_by_one) << "rows taken several at a time differ from rows taken one by one";
        EXPECT_EQ(read_at_once, read_one_by_one);
        return one_by_one;
    }
    template <class Sink>
    Values walk_with(const std::string& path, std::uint64_t& bytes_read)
    {
        SourceBitmap source;
        const BitmapStatus opened = source.open(path);
        EXPECT_TRUE(opened.ok()) << opened.message;
        Sink sink;
        const BitmapStatus status = source.walk_pixels(sink);
        EXPECT_TRUE(status.ok()) << status.message;
        EXPECT_EQ(sink.rows, source.width() == 0 ? 0 : source.height());
        bytes_read = source.bytes_read();
        return sink.values();
    }

    // Ends the picture's RLE codes and walks it: the reference decoder
    // takes it, and the walk gives its pixels. `what` names the case.
    void expect_rle_walk_as_reference(BmpPicture& picture, const std::string& what = "")
    {
        picture.rle.insert(picture.rle.end(), {0, 1});
        const Bytes file = testkit::make_bmp(picture);
        const testkit::ReferencePicture reference = testkit::reference_decode(file);
        ASSERT_TRUE(reference.accepted) << what << ": " << reference.why;
        EXPECT_TRUE(walk(file) == reference.pixels) << what;
    }

    testkit::ScratchDir dir_;
    int count_ = 0;
};

}  // namespace bitmap_testing
}  // namespace bmp565
