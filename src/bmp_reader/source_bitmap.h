// Source pictures: BMP files of every kind picture tools write (see
// bitmap_header.h for the headers, row_decoders.h for the colour rules,
// rle_decoder.h for RLE), read one row at a time in display order, top
// row first, into RGB565 values.
//
// A picture is checked whole when it is opened: headers, palette, every
// index of a picture whose palette is short, every RLE code. Once open()
// returns ok, a walk can fail only if the file cannot be read any more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "bmp_reader/alpha_count.h"
#include "bmp_reader/bitmap_header.h"
#include "bmp_reader/input_file.h"
#include "bmp_reader/rle_decoder.h"
#include "bmp_reader/row_decoders.h"

namespace bmp565 {

// Room a sink gives a walk for rows: `rows` of them (1 at least), the first
// at `first`, each next one in walk order `step` bytes from the one before.
struct RowRoom {
    std::uint8_t* first = nullptr;
    std::ptrdiff_t step = 0;
    std::uint32_t rows = 1;
};

namespace walk_detail {
// Whether a sink takes rows several at a time: reserve_rows(width, most)
// gives a RowRoom for 1 to `most` rows, which commit_rows(width, rows) then
// hands on.
template <class Sink, class = void>
struct TakesRows : std::false_type {
};
template <class Sink>
struct TakesRows<Sink, std::void_t<decltype(std::declval<Sink&>().reserve_rows(std::size_t{}, std::uint32_t{}))>>
    : std::true_type {
};
}  // namespace walk_detail

class SourceBitmap {
public:
    // Opens and checks a source.
    BitmapStatus open(const std::string& path);
    // Allocates now what the first pictures would (the input buffer, the
    // RLE tables), so that a run whose memory is short fails before it
    // changes a file. Throws std::bad_alloc.
    void allocate()
    {
        file_.allocate();
        rle_.allocate();
    }
    void close();
    // Opens a source to be read after this one ahead of time, and asks for
    // its start (InputFile::read_ahead); `fd`, when not -1, is the file
    // opened under `path` already, which the stream then owns.
    void read_ahead(const char* path, int fd = -1) { file_.read_ahead(path, fd); }
    // The descriptor held for `path` since read_ahead(), still the stream's
    // own (InputFile::ahead_descriptor); -1 when none is held.
    int ahead_descriptor(const char* path) const { return file_.ahead_descriptor(path); }

    // RLE codes of at least `bytes` bytes are followed in shares at once
    // (rle_shares.h); the default is the size from which that pays. For
    // tests.
    void share_rle_codes_from(std::uint64_t bytes) { rle_.share_codes_from(bytes); }
    // Whether the last RLE picture opened had its codes followed in shares.
    bool rle_codes_shared() const { return rle_.shared(); }

    std::uint32_t width() const { return format_.width; }
    std::uint32_t height() const { return format_.height; }
    const BitmapFormat& format() const { return format_; }
    // Bytes read from the file so far.
    std::uint64_t bytes_read() const { return file_.bytes_read(); }
    // The pixels walked so far whose alpha is not opaque (16 and 32 bits).
    std::uint64_t not_opaque_pixels() const { return alpha_.not_opaque(format_); }

    // Hands the picture to `sink` one row at a time, top row first: for
    // each row sink.reserve(width) gives room for width RGB565 values, high
    // byte first, which the walk fills before sink.commit(width). Width *
    // height pixels in all; nothing for a width or height of 0.
    // A file that stores its rows bottom row first, is larger than the
    // stream's first read, and is still on the disk, not in memory, is
    // offered to the sink in that order: sink.take_rows_bottom_first(width
    // * height) is asked first, and when it says yes the rows come bottom
    // row first, read forward through the file. Read backwards, as
    // otherwise, such a file came from the disk here at about three
    // quarters of the pace, though the system is asked to read each stretch
    // below the walk ahead of it; from memory either way costs the same.
    // A sink that takes rows several at a time (walk_detail::TakesRows) is
    // given as many as it has room for and the stream holds, so that the
    // calls made for each row are made once for them all: a picture of 480
    // x 272 at 8 bits has 272 rows of 480 pixels.
    // The walk ends early, with ok, once sink.stopped() is true: checked
    // before each row, or each group of rows.
    template <class Sink>
    BitmapStatus walk_pixels(Sink& sink)
    {
        if (format_.width == 0) return {};
        const bool file_order =
            format_.top_down || (walks_better_in_file_order() &&
                                 sink.take_rows_bottom_first(std::uint64_t{format_.width} * format_.height));
        for (std::uint32_t row = 0; row < format_.height;) {
            if (sink.stopped()) return {};
            const std::uint32_t stored = file_order ? row : format_.height - 1 - row;
            if constexpr (walk_detail::TakesRows<Sink>::value) {
                const RowRoom room =
                    sink.reserve_rows(format_.width, rows_held(stored, file_order, format_.height - row));
                if (!decode_rows(stored, file_order, room)) return read_failure();
                sink.commit_rows(format_.width, room.rows);
                row += room.rows;
            } else {
                RowRoom room;
                room.first = sink.reserve(format_.width);
                if (!decode_rows(stored, file_order, room)) return read_failure();
                sink.commit(format_.width);
                ++row;
            }
        }
        return {};
    }

private:
    BitmapStatus check(int open_error);
    BitmapStatus check_indexes();
    bool check_rows(std::uint32_t first, std::uint32_t count, bool& bad, std::uint32_t& bad_row, std::uint32_t& bad_x,
                    std::uint32_t& bad_index);
    void size_buffer_for_rows();
    // room.rows rows from stored row `stored` (0 = the first in the file)
    // on, in walk order, into the room; `forward` when the walk goes the
    // file's way.
    bool decode_rows(std::uint32_t stored, bool forward, const RowRoom& room);
    // How many of the `left` rows the walk has still to take, from stored
    // row `stored` on its way, the stream holds now, so that one view hands
    // them all out: 1 at least (the view of that one reads).
    std::uint32_t rows_held(std::uint32_t stored, bool forward, std::uint32_t left) const;
    // Whether a bottom-up file is better walked in the file's order: its
    // top row, where a walk against it would begin, is still on the disk.
    bool walks_better_in_file_order() const
    {
        return format_.coding != PixelCoding::rle8 && format_.coding != PixelCoding::rle4 &&
               file_.size() > 2 * InputFile::kBufferSize && !file_.in_memory(file_.size() - 1);
    }
    // Where stored row `stored` (0 = the first in the file) is.
    std::uint64_t row_position(std::uint32_t stored) const
    {
        return format_.pixel_offset + std::uint64_t{stored} * format_.row_stride;
    }
    // A stored row with its fill bytes: inside the file for every row.
    std::size_t stored_row_bytes() const { return static_cast<std::size_t>(format_.row_stride); }
    BitmapStatus read_failure() const;

    InputFile file_;
    BitmapFormat format_;
    Palette palette_;
    std::optional<RowDecoder> rows_;
    AlphaCount alpha_;
    RleDecoder rle_;
};

}  // namespace bmp565
