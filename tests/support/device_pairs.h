// The device library's tests: pairs as bmp565 writes them, opened
// memory-mapped or behind a read function at odd addresses, and what a
// stream hands on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "bmp565_device.h"
#include "format/device_files.h"

namespace bmp565 {
namespace device_testing {

using Bytes = std::vector<std::uint8_t>;
using Sizes = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

// The pixel value of pixel i of picture p: every pixel of a pair differs.
inline std::uint16_t pixel_value(std::size_t p, std::size_t i)
{
    return static_cast<std::uint16_t>((p * 7919 + i) * 2654435761u >> 13);
}

// A pair as bmp565 writes it for pictures of these sizes.
struct PairFiles {
    Bytes table, pixels;
    explicit PairFiles(const Sizes& sizes)
    {
        for (std::size_t p = 0; p < sizes.size(); ++p) {
            std::uint8_t entry[kEntrySize];
            ImageTableEntry{static_cast<std::uint16_t>(p), sizes[p].first, sizes[p].second,
                            static_cast<std::uint32_t>(pixels.size())}
                .encode(entry);
            table.insert(table.end(), entry, entry + kEntrySize);
            for (std::size_t i = 0; i < std::size_t{sizes[p].first} * sizes[p].second; ++i) {
                const std::uint16_t v = pixel_value(p, i);
                pixels.insert(pixels.end(), {std::uint8_t(v >> 8), std::uint8_t(v & 0xFF)});
            }
        }
    }
};

enum class Mode { mapped, read };
inline const char* mode_name(Mode mode)
{
    return mode == Mode::mapped ? "memory-mapped" : "read function";
}

// Storage behind the read function: both files at odd positions of one
// block, and a read that can be made to fail.
struct Storage {
    Bytes bytes;
    std::uint32_t table_at = 0, pixels_at = 0;
    int calls = 0;
    int fail_at_call = -1;  // the call that fails, counted from 0
    int fail_value = -42;   // what it returns then
    bool out_of_bounds = false;
    std::function<void(Storage&)> after_read;  // the storage changing under the library

    static int read(void* context, std::uint32_t position, void* into, std::uint32_t length)
    {
        Storage& s = *static_cast<Storage*>(context);
        if (s.calls++ == s.fail_at_call) return s.fail_value;
        if (std::uint64_t{position} + length > s.bytes.size()) {
            s.out_of_bounds = true;
            return -1;
        }
        std::memcpy(into, s.bytes.data() + position, length);
        if (s.after_read) s.after_read(s);
        return 0;
    }
};

// A pair opened either way; the mapped one also starts at odd addresses, so
// an unaligned 16- or 32-bit load shows under UndefinedBehaviorSanitizer.
class Opened {
public:
    Opened(Mode mode, const Bytes& table, const Bytes& pixels, int fail_at_call = -1, int fail_value = -42)
        : mode_(mode)
    {
        storage_.fail_at_call = fail_at_call;
        storage_.fail_value = fail_value;
        storage_.bytes.assign(1, 0x42);
        storage_.table_at = 1;
        storage_.bytes.insert(storage_.bytes.end(), table.begin(), table.end());
        storage_.bytes.insert(storage_.bytes.end(), {0x42, 0x42});
        storage_.pixels_at = static_cast<std::uint32_t>(storage_.bytes.size());
        storage_.bytes.insert(storage_.bytes.end(), pixels.begin(), pixels.end());
        const auto table_size = static_cast<std::uint32_t>(table.size());
        const auto pixels_size = static_cast<std::uint32_t>(pixels.size());
        if (mode == Mode::mapped)
            status_ = bmp565_open_mapped(&pair_, table_bytes(), table_size, pixel_bytes(), pixels_size);
        else
            status_ = bmp565_open_read(&pair_, Storage::read, &storage_, storage_.table_at, table_size,
                                       storage_.pixels_at, pixels_size);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() { EXPECT_FALSE(storage_.out_of_bounds) << "a read outside the files"; }

    int status() const { return status_; }
    bmp565_pair* pair() { return &pair_; }
    Storage& storage() { return storage_; }
    Mode mode() const { return mode_; }
    const std::uint8_t* table_bytes() const { return storage_.bytes.data() + storage_.table_at; }
    const std::uint8_t* pixel_bytes() const { return storage_.bytes.data() + storage_.pixels_at; }

private:
    Mode mode_;
    Storage storage_;
    bmp565_pair pair_;
    int status_;
};

// What a stream hands on: bytes, and for a run stream where each run goes.
struct Received {
    Bytes bytes;
    std::vector<std::uint32_t> lengths;
    std::vector<const std::uint8_t*> pointers;
    std::vector<std::pair<std::int32_t, std::int32_t>> places;  // of each run: row, column
    int stop_at = -1;
    int stop_with = 99;

    static int take(void* context, const std::uint8_t* bytes, std::uint32_t length)
    {
        Received& r = *static_cast<Received*>(context);
        if (static_cast<int>(r.lengths.size()) == r.stop_at) return r.stop_with;
        r.bytes.insert(r.bytes.end(), bytes, bytes + length);
        r.lengths.push_back(length);
        r.pointers.push_back(bytes);
        return 0;
    }
    static int run(void* context, std::int32_t row, std::int32_t column, const std::uint8_t* bytes,
                   std::uint32_t length)
    {
        Received& r = *static_cast<Received*>(context);
        if (static_cast<int>(r.lengths.size()) == r.stop_at) return r.stop_with;
        r.places.emplace_back(row, column);
        return take(context, bytes, length);
    }
};

inline constexpr Mode kModes[] = {Mode::mapped, Mode::read};

// The colour key of the keyed draws, set on some pixels of the drawn picture.
inline constexpr std::uint16_t kKey = 0xF81F;

}  // namespace device_testing
}  // namespace bmp565
