// The I/O floor the converter is measured against: what a run of it costs
// with every I/O technique the converter uses and none of its work. In a
// working directory like the converter's it reads BMP_FILE/000.bmp,
// 001.bmp, ... and writes, for each, 2 x width x height bytes to
// BMP_DATA/FLOOR.BIN (the size the converter writes) and a 16-byte entry to
// BMP_DATA/FLOORTAB.BIN:
//   - both outputs are opened without emptying them, and whichever holds
//     anything is then emptied (an empty file is left alone: on ext4,
//     emptying one makes its close write out all that was written since);
//     one of 8 MiB or more on a thread of its own while the first source is
//     opened and its first buffer read, waited for before the first byte
//     is written;
//   - each source is read front to back into page-aligned 512 KiB buffers,
//     a file of up to 512 KiB in one read; every source byte is touched
//     once (a sum) and every output byte stored once (copied from what was
//     read, repeated where the source is shorter);
//   - before a source is read, the FLOOR_READ_AHEAD sources after it
//     (default 8, at most 15) are opened and the system asked to read them
//     (posix_fadvise WILLNEED), as the converter asks;
//   - the output goes out from a second thread through two 512 KiB buffers,
//     each side of a hand-over waiting as the converter's do
//     (floor_hand_over.h), the writer moved off its creator's processor;
//   - on ext4, room is set aside by the converter's rule: a picture of
//     1 MiB or more its own, once the bytes before it are written, where
//     the file system has it and 16 MiB more free; smaller ones 4 MiB at a
//     time ahead, where it has 256 MiB free;
//   - the table goes out in one write at the end.
// No byte is decoded, no header checked beyond its size fields: the floor
// bounds the converter; it does not do its job.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

#include "floor_hand_over.h"

namespace {

constexpr std::size_t kBuffer = 512 * 1024;
constexpr unsigned kPictures = 1000;
alignas(4096) unsigned char in_buffer[kBuffer];
alignas(4096) unsigned char table[kPictures * 16];

// An output emptied on a thread of its own.
struct Emptying {
    std::thread thread;
    std::atomic<bool> failed{false};

    ~Emptying() { done(); }
    // Whether the output is empty now.
    bool done()
    {
        if (thread.joinable()) thread.join();
        return !failed;
    }
};

int open_output(const char* path, Emptying* emptying = nullptr)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
    if (st.st_size == 0 && st.st_blocks == 0) return fd;
    if (emptying != nullptr && st.st_size >= 8 * 1024 * 1024) {
        emptying->thread = std::thread([fd, emptying] { emptying->failed = ::ftruncate(fd, 0) != 0; });
        return fd;
    }
    return ::ftruncate(fd, 0) == 0 ? fd : -1;
}

int open_source(unsigned index)
{
    char path[32];
    std::snprintf(path, sizeof path, "BMP_FILE/%03u.bmp", index % 1000);
    return ::open(path, O_RDONLY | O_CLOEXEC);
}

// The converter's rule for setting the pixel data's room aside (ext4 only).
struct Room {
    bool ext4 = false;
    bool asked = false;
    std::uint64_t free_bytes = 0, end = 0;

    explicit Room(int fd)
    {
        struct statfs fs;
        ext4 = ::fstatfs(fd, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == 0xEF53;
    }
    void expect(floor_bench::HandOver& out, int fd, std::uint64_t offset, std::uint64_t n)
    {
        if (!ext4) return;
        // Asked at the first picture, once the output is empty, as the
        // converter asks.
        struct statvfs vfs;
        if (!asked && ::fstatvfs(fd, &vfs) == 0) free_bytes = std::uint64_t{vfs.f_bavail} * vfs.f_frsize;
        asked = true;
        if (n >= 1024 * 1024) {
            out.write_through();
            if (free_bytes >= n + 16 * 1024 * 1024) take(fd, offset, n);
        } else if (offset + n > end) {
            const std::uint64_t from = std::max(offset, end);
            const std::uint64_t to = offset + std::max<std::uint64_t>(n, 4 * 1024 * 1024);
            if (free_bytes >= to - from + 256 * 1024 * 1024) take(fd, from, to - from);
        }
    }
    void take(int fd, std::uint64_t from, std::uint64_t n)
    {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(n)) != 0) ext4 = false;
        end = std::max(end, from + n);
        free_bytes -= std::min(free_bytes, n);
    }
};

std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Every byte added once, eight at a time: a touch, not a transform.
std::uint64_t sum(const unsigned char* p, std::size_t n)
{
    std::uint64_t total = 0, word;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(&word, p + i, 8);
        total += word;
    }
    for (; i < n; ++i) total += p[i];
    return total;
}

}  // namespace

int main()
{
    const char* ahead_setting = std::getenv("FLOOR_READ_AHEAD");
    const unsigned ahead = ahead_setting != nullptr ? static_cast<unsigned>(std::atoi(ahead_setting)) % 16 : 8;
    const int table_fd = open_output("BMP_DATA/FLOORTAB.BIN");
    Emptying emptying;
    const int data_fd = open_output("BMP_DATA/FLOOR.BIN", &emptying);
    if (table_fd < 0 || data_fd < 0) return 2;
    floor_bench::HandOver out(data_fd, kBuffer);
    Room room(data_fd);

    constexpr int kNotOpened = -2;
    int opened[16];  // the sources opened ahead, by index modulo 16
    std::fill(std::begin(opened), std::end(opened), kNotOpened);
    std::uint64_t offset = 0, touched = 0;
    unsigned count = 0;
    for (; count < kPictures; ++count) {
        for (unsigned next = count + 1; next <= count + ahead && next < kPictures; ++next) {
            int& slot = opened[next % 16];
            if (slot != kNotOpened) continue;
            slot = open_source(next);
            if (slot >= 0) ::posix_fadvise(slot, 0, 0, POSIX_FADV_WILLNEED);
        }
        int fd = opened[count % 16];
        opened[count % 16] = kNotOpened;
        if (fd == kNotOpened) fd = open_source(count);
        if (fd < 0) break;

        struct stat st;
        if (::fstat(fd, &st) != 0) return 2;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        std::uint64_t left = 0, done = 0;
        std::size_t last = 0;
        while (done < size) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, size - done));
            const ssize_t got = ::read(fd, in_buffer, want);
            if (got <= 0) return 2;
            const auto n = static_cast<std::size_t>(got);
            if (done == 0) {
                if (n < 26) return 2;
                const std::uint64_t width = le32(in_buffer + 18);
                const std::uint64_t height =
                    static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(le32(in_buffer + 22))));
                left = 2 * width * height;
                unsigned char* entry = table + 16 * count;
                std::memset(entry, 0, 16);
                std::memcpy(entry, in_buffer + 18, 8);
                std::memcpy(entry + 12, &offset, 4);
                if (count == 0 && !emptying.done()) return 2;
                room.expect(out, data_fd, offset, left);
                offset += left;
            }
            touched += sum(in_buffer, n);
            const std::uint64_t copied = std::min<std::uint64_t>(n, left);
            out.put(in_buffer, static_cast<std::size_t>(copied));
            left -= copied;
            done += n;
            last = n;
        }
        while (left > 0 && last > 0) {
            const std::uint64_t copied = std::min<std::uint64_t>(last, left);
            out.put(in_buffer, static_cast<std::size_t>(copied));
            left -= copied;
        }
        ::close(fd);
    }
    for (const int fd : opened)
        if (fd >= 0) ::close(fd);
    if (!emptying.done()) return 2;
    const bool written = out.finish();
    const std::size_t table_bytes = std::size_t{16} * count;
    const bool table_written = ::write(table_fd, table, table_bytes) == static_cast<ssize_t>(table_bytes);
    ::close(table_fd);
    // The sum is printed only where nobody looks, so that it is computed.
    if (touched == 1) std::fprintf(stderr, "%llu\n", static_cast<unsigned long long>(touched));
    return written && table_written && ::close(data_fd) == 0 ? 0 : 2;
}
