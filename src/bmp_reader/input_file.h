// A source file read through one buffer of its own, handed out as views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "system/file_stream.h"

namespace bmp565 {

// Which way a reader walks; a refill keeps the bytes ahead of the walk.
// `none` reads just the bytes asked for (a header before the walk starts).
enum class ReadAhead { none, forward, backward };

// A source read through one buffer that lives as long as the stream: it is
// allocated at the first open() and kept by close(), so a run that reads
// every picture through one InputFile allocates it once.
//
// No byte is read twice while a walk goes one way, forward or backward:
//   - the first view reads the file's start, which serves the headers and
//     the first rows; a file that fits the buffer (up to 2 * kBufferSize
//     bytes) is read whole, in that one read. A larger file's first
//     kBufferSize bytes are held until it is closed, for the end of a
//     bottom-up walk;
//   - a refill keeps what it already holds of the range asked for and reads
//     only the rest, at most kBufferSize bytes, ending where the held bytes
//     begin or beginning where they end.
// A backward walk also asks the system to read the next few MiB below it
// ahead of time: the kernel's own read-ahead follows forward reads only.
// And the files to be read next can be opened ahead, their start asked
// for while the current one is read (read_ahead()): the kernel's
// read-ahead does not cross from one file to the next.
class InputFile {
public:
    // The most bytes one view can hold, and one refill reads.
    static constexpr std::size_t kBufferSize = 256 * 1024;

    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens the regular file `path` for binary reading. Returns 0, the errno
    // value, or kNotRegularFile. A FIFO or device is never read from and
    // never blocks the open.
    int open(const std::string& path);
    // Allocates the buffer now, as the first open() would: a run takes all
    // its memory before it changes a file. Throws std::bad_alloc.
    void allocate()
    {
        if (!buffer_) buffer_.allocate(2 * kBufferSize);
    }
    void close();
    // Opens `path` now for a later open() of the same name, which then takes
    // this descriptor, and asks the system to read as much of its start as
    // the first view will (Linux and other POSIX systems; elsewhere
    // nothing). kAheadSlots names are held at a time, the oldest given up
    // for a new one: a run asks for the kAheadFiles after a picture before
    // it opens that one, which is held then too. Anything but a regular
    // file is closed again at once, unread, and left to open() to refuse.
    // Closed with the stream. `fd`, when not -1, is `path` opened already
    // (read-only, close-on-exec), and is taken in place of an open of its
    // own: closed when not needed.
    void read_ahead(const char* path, int fd = -1);
    // The descriptor read_ahead() holds for `path`, still the stream's own:
    // for reading its header in the meantime; -1 when none is held.
    int ahead_descriptor(const char* path) const;
    static constexpr unsigned kAheadFiles = 8;
    static constexpr unsigned kAheadSlots = kAheadFiles + 1;

    std::uint64_t size() const { return size_; }
    // The most bytes one view can hold.
    std::size_t capacity() const { return kBufferSize; }
    // Makes a forward or backward refill hold `bytes` (at most capacity())
    // from the range asked for on: a whole number of rows, so that each
    // refill ends where the next one begins. Until the next open().
    void set_window(std::size_t bytes);
    // Bytes read from the file since it was opened.
    std::uint64_t bytes_read() const { return bytes_read_; }
    // Whether the system holds the file's byte `pos` in memory, so that a
    // read of it would not wait for the disk (Linux); true where it cannot
    // tell.
    bool in_memory(std::uint64_t pos) const;

    // Makes the bytes [pos, pos + len) available and returns a pointer to
    // them, valid until the next call. len may be up to capacity(). Returns
    // nullptr when the range is not inside the file, len exceeds the
    // capacity, or the read fails (error() then holds the errno value, or 0
    // when the file was shorter than its size at open time); the bytes of
    // a failed read are never handed out.
    const std::uint8_t* view(std::uint64_t pos, std::size_t len, ReadAhead ahead);
    // How many bytes from `pos` on (held_from), or up to `end` (held_below),
    // a view would hand out from what the buffer holds now, reading nothing:
    // at most capacity(), 0 when the byte there is not held.
    std::size_t held_from(std::uint64_t pos) const;
    std::size_t held_below(std::uint64_t end) const;

    int error() const { return error_; }

    // Reads the bytes [pos, pos + len) into `out` without touching the
    // stream's buffer or position, so that another thread may read the
    // file while this one reads it through views. False when the read fails
    // or the file is shorter; always false where reads_shared() is false.
    bool read_shared(std::uint64_t pos, std::size_t len, std::uint8_t* out) const;
    // Whether read_shared() can read: POSIX reads at an offset. Windows
    // reads through the C library's stream, which has one position.
    static constexpr bool reads_shared()
    {
#ifdef _WIN32
        return false;
#else
        return true;
#endif
    }

private:
    const std::uint8_t* refill(std::uint64_t pos, std::uint64_t end, ReadAhead ahead);
    // Reads the file's bytes [from, to) into `out`.
    bool read_at(std::uint64_t from, std::uint64_t to, std::uint8_t* out);
    void advise_below(std::uint64_t pos);
    std::uint8_t* at(std::uint64_t pos) const
    {
        return buffer_.get() + (pos - (low_ - head_));
    }

    // A file opened ahead: its name, the descriptor open() takes, and its
    // size then (it is a regular file).
    struct Ahead {
        char path[4096] = {};
        int fd = -1;
        std::uint64_t size = 0;
    };
    int take_ahead(const std::string& path, std::uint64_t& size);
    void drop_ahead();
    bool is_open() const;

#ifdef _WIN32
    std::FILE* file_ = nullptr;
    std::uint64_t position_ = 0;  // where the next read begins without a seek
#else
    int fd_ = -1;  // read with pread(): no seek, and no stdio stream to set up
#endif
    Ahead ahead_[kAheadSlots];
    unsigned next_ahead_ = 0;
    AlignedBlock buffer_;  // 2 * kBufferSize bytes
    // buffer_[0, head_) holds the file's bytes [0, head_), and buffer_ from
    // head_ on its bytes [low_, high_), low_ >= head_. When low_ == head_
    // the two are one run, [0, high_).
    std::uint64_t head_ = 0;
    std::uint64_t low_ = 0, high_ = 0;
    bool started_ = false;  // the file's start has been read
    std::size_t window_ = kBufferSize;
    std::uint64_t advised_ = ~std::uint64_t{0};  // the lowest byte asked for ahead of a backward walk
    std::uint64_t size_ = 0;
    std::uint64_t bytes_read_ = 0;
    int error_ = 0;
};

}  // namespace bmp565
