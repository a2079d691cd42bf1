// The sink a picture's walk writes its rows into, on their way to the
// pixel data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bmp_reader/source_bitmap.h"
#include "format/device_files.h"
#include "pair_writer/device_file_writers.h"
#include "run/stop_signals.h"

namespace bmp565 {

// Rows are decoded into a block of this size, which stays in the run's
// processor cache, and copied into the pixel buffer a block at a time. The
// pixel buffer was last read by the writing thread on another processor:
// stores of a row at a time into it waited for each cache line to come
// back from there, and on this machine's virtual processors that took 2
// to 4 times as long as one copy of a block (262 MB: 17 to 33 ms against
// 8.3 to 8.8 for blocks of 32 KiB, whichever two processors the threads
// ran on; 16 KiB was slower, 64 KiB no faster).
constexpr std::size_t kStagedBytes = 32 * 1024;

// The sink a picture's walk writes into: the pixel data file, stopping at
// Ctrl-C or once a write has failed. Rows wider than the block go straight
// into the pixel buffer. drain() hands on what the block holds: a picture
// is in the pixel data only once it has been called.
struct RunSink {
    PixelDataWriter& pixels;
    std::uint8_t* block;  // kStagedBytes
    std::uint32_t rows = 0;
    std::size_t staged = 0;  // bytes in the block
    bool straight = false;   // the row reserved goes straight into the pixel buffer
    // Rows come bottom row first: the block fills from its end.
    bool bottom_first = false;

    bool take_rows_bottom_first(std::uint64_t count)
    {
        bottom_first = pixels.take_rows_bottom_first(count);
        return bottom_first;
    }
    std::uint8_t* reserve(std::size_t count)
    {
        const std::size_t bytes = count * kBytesPerPixel;
        straight = bytes > kStagedBytes;
        if (straight || staged + bytes > kStagedBytes) drain();
        if (straight) return pixels.reserve(count);
        return bottom_first ? block + kStagedBytes - staged - bytes : block + staged;
    }
    // Room for as many rows of `width` pixels, up to `most`, as the block
    // has left; a row wider than the block alone, in the pixel buffer.
    RowRoom reserve_rows(std::size_t width, std::uint32_t most)
    {
        const std::size_t bytes = width * kBytesPerPixel;
        RowRoom room;
        room.first = reserve(width);
        if (straight) return room;
        room.rows = static_cast<std::uint32_t>(std::min<std::size_t>(most, (kStagedBytes - staged) / bytes));
        room.step = bottom_first ? -static_cast<std::ptrdiff_t>(bytes) : static_cast<std::ptrdiff_t>(bytes);
        return room;
    }
    void commit_rows(std::size_t width, std::uint32_t count)
    {
        if (straight) return commit(width);
        staged += count * width * kBytesPerPixel;
        rows += count;
    }
    void commit(std::size_t count)
    {
        if (straight)
            pixels.commit(count);
        else
            staged += count * kBytesPerPixel;
        ++rows;
    }
    void drain()
    {
        if (staged == 0) return;
        const std::size_t count = staged / kBytesPerPixel;
        std::memcpy(pixels.reserve(count), bottom_first ? block + kStagedBytes - staged : block, staged);
        pixels.commit(count);
        staged = 0;
    }
    bool stopped() const { return stop_requested() || pixels.stopped(); }
};

}  // namespace bmp565
