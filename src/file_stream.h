// Buffered binary file streams over the C library's unbuffered FILE.
//
// The converter has exactly one buffer per open file, owned by the stream
// below. Bytes are handed out as views into that buffer (reading) or filled
// in place (writing), so a picture's pixels go from the source's buffer to
// the output's buffer with no copy of a row or picture in between.
//
// File positions are 64-bit on every platform. Errors are errno values,
// 0 meaning none, so callers can print strerror() text with the path.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace bmp565 {

// open() of something that is not a regular file (a FIFO, a device, a
// folder): refused without blocking and without reading from it.
constexpr int kNotRegularFile = -1;

// strerror(), and the text for kNotRegularFile.
std::string error_text(int error);

// A block that begins on a page boundary. The kernel copies file data into
// and out of such a block much faster than into one from new[], which
// begins 16 bytes into a page: on this project's benchmark machine reading
// 1000 files of 391 KB into a new[] block took four times the system time
// of the same reads into an aligned one. So every buffer that file data is
// read into or written from is one of these.
class AlignedBlock {
public:
    static constexpr std::size_t kAlignment = 4096;

    AlignedBlock() = default;
    explicit AlignedBlock(std::size_t size) { allocate(size); }
    void allocate(std::size_t size)
    {
        storage_.reset(new std::uint8_t[size + kAlignment]);
        const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
        data_ = storage_.get() + (kAlignment - address % kAlignment) % kAlignment;
    }
    std::uint8_t* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    std::unique_ptr<std::uint8_t[]> storage_;
    std::uint8_t* data_ = nullptr;
};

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
    void close();

    std::uint64_t size() const { return size_; }
    // The most bytes one view can hold.
    std::size_t capacity() const { return kBufferSize; }
    // Makes a forward or backward refill hold `bytes` (at most capacity())
    // from the range asked for on: a whole number of rows, so that each
    // refill ends where the next one begins. Until the next open().
    void set_window(std::size_t bytes);
    // Bytes read from the file since it was opened.
    std::uint64_t bytes_read() const { return bytes_read_; }

    // Makes the bytes [pos, pos + len) available and returns a pointer to
    // them, valid until the next call. len may be up to capacity(). Returns
    // nullptr when the range is not inside the file, len exceeds the
    // capacity, or the read fails (error() then holds the errno value, or 0
    // when the file was shorter than its size at open time); the bytes of
    // a failed read are never handed out.
    const std::uint8_t* view(std::uint64_t pos, std::size_t len, ReadAhead ahead);

    int error() const { return error_; }

private:
    const std::uint8_t* refill(std::uint64_t pos, std::uint64_t end, ReadAhead ahead);
    // Reads the file's bytes [from, to) into `out`.
    bool read_at(std::uint64_t from, std::uint64_t to, std::uint8_t* out);
    void advise_below(std::uint64_t pos);
    std::uint8_t* at(std::uint64_t pos) const { return buffer_.get() + (pos - (low_ - head_)); }

    std::FILE* file_ = nullptr;
    AlignedBlock buffer_;  // 2 * kBufferSize bytes
    // buffer_[0, head_) holds the file's bytes [0, head_), and buffer_ from
    // head_ on its bytes [low_, high_), low_ >= head_. When low_ == head_
    // the two are one run, [0, high_).
    std::uint64_t head_ = 0;
    std::uint64_t low_ = 0, high_ = 0;
    bool started_ = false;  // the file's start has been read
    std::size_t window_ = kBufferSize;
    std::uint64_t position_ = 0;                 // where the next read begins without a seek
    std::uint64_t advised_ = ~std::uint64_t{0};  // the lowest byte asked for ahead of a backward walk
    std::uint64_t size_ = 0;
    std::uint64_t bytes_read_ = 0;
    int error_ = 0;
};

class OutputFile {
public:
    // With `background`, a full buffer is handed to a thread of the stream's
    // own, which writes it while the next one fills: the caller's work and
    // the system's copying into the file overlap. The stream then holds two
    // buffers of `buffer_size`. Errors and written() are the same either
    // way, seen once the write that met them has ended.
    explicit OutputFile(std::size_t buffer_size, bool background = false);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates `path`, or empties it, for binary writing. Returns 0 or errno.
    int create(const std::string& path);
    // Opens `path` for binary writing, creating it when the name is free,
    // without emptying it and without waiting: a FIFO is refused at once,
    // as is anything but a regular file or a character device (/dev/null).
    // Returns 0, the errno value or kNotRegularFile; existed() then tells
    // whether the name led to a file already, created() whether this open
    // made it. A name that is a link is followed.
    int open_for_writing(const std::string& path);
    bool existed() const { return existed_; }
    bool created() const { return created_; }
    // Empties the file opened by open_for_writing(); a device holds nothing
    // to empty. Returns 0 or errno.
    int truncate();
    // Closes without writing what is buffered, and removes the file when
    // open_for_writing() created it: the name is left as it was found.
    void abandon(const std::string& path);
    // Creates `path` as a new file: whatever has the name (a file, or a link,
    // which is removed, never followed) is replaced. Returns 0 or errno.
    int create_new(const std::string& path);

    // Returns room for n bytes (n <= buffer size) at the end of the stream;
    // the caller fills them and calls commit(n).
    std::uint8_t* reserve(std::size_t n)
    {
        if (capacity_ - used_ < n) flush();
        return buffer_.get() + used_;
    }
    void commit(std::size_t n) { used_ += n; }

    void write(const std::uint8_t* bytes, std::size_t n);
    // Hands the buffered bytes to the file now (in the background: to the
    // writing thread, once it has finished the write before).
    void flush();

    // Flushes and closes. Returns the first error of the stream's life
    // (write or close), 0 if every byte reached the file.
    int close();

    // With `background`: once `stopped` says so, a write that waits (on a
    // device) is interrupted, so that a wait for the writing thread ends.
    // The caller handles SIGALRM, which the interruption sends.
    void interrupt_writes_when(bool (*stopped)()) { stopped_ = stopped; }

    bool is_open() const { return file_ != nullptr; }
    // First write error, 0 while every flush has succeeded.
    int error() const { return error_; }
    // Bytes the file has accepted so far: after a failed write, what is in it.
    std::uint64_t written() const { return written_; }
    // Whether both are open on one and the same file.
    bool same_file_as(const OutputFile& other) const;

private:
    struct Writer;  // the writing thread and the buffer it writes
    void write_out(const std::uint8_t* bytes, std::size_t n);
    bool start_writer();
    void wait_for_writer();
    void stop_writer();
    void run_writer();

    std::size_t capacity_;
    AlignedBlock buffer_;
    bool background_;
    bool (*stopped_)() = nullptr;
    std::unique_ptr<Writer> writer_;
    std::FILE* file_ = nullptr;
    std::size_t used_ = 0;
    // Set by whichever thread writes; read by the caller at any time.
    std::atomic<std::uint64_t> written_{0};
    std::atomic<int> error_{0};
    bool existed_ = false;
    bool created_ = false;
};

}  // namespace bmp565
