// An output file written from a buffer of its own, filled in place; the
// pixel data's in the background, from a thread of the stream's own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "pair_writer/background_writer.h"
#include "pair_writer/file_room.h"
#include "system/file_identity.h"
#include "system/file_stream.h"

namespace bmp565 {

class OutputFile {
public:
    // The file is written `buffer_size` bytes at a time (a power of two),
    // each write ending at a multiple of it, but where everything buffered
    // is to reach the file (flush(), write_through(), finish(), close()):
    // ext4 then caches the file in folios as large as a write, where writes
    // that began and ended anywhere gave it folios of a few pages, and the
    // floor's way of writing (1000 pictures at 8 bits) took a quarter
    // longer. A buffer is handed over once it holds a write's worth; what
    // the write leaves over, less than the last reservation, goes into the
    // next buffer, so each holds a quarter more than is written at a time.
    // With `background`, a full buffer is handed to a thread of the stream's
    // own, which writes it while the next one fills: the caller's work and
    // the system's copying into the file overlap. The stream then holds two
    // buffers. Errors and written() are the same either way, seen once the
    // write that met them has ended.
    explicit OutputFile(std::size_t buffer_size, bool background = false);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates `path`, or empties it, for binary writing. Returns 0 or errno.
    int create(const std::string& path);
    // Opens `path` for binary writing, creating it when the name is free,
    // without emptying it and without waiting: a FIFO is refused at once,
    // as is anything but a regular file or a character device (/dev/null).
    // Returns 0, the errno value, kNotRegularFile, or (Windows) kInUse for a
    // file another program holds open for writing; existed() then tells
    // whether the name led to a file already, created() whether this open
    // made it. A name that is a link is followed. On Windows no other
    // program may write the file while it is open.
    int open_for_writing(const std::string& path);
    bool existed() const { return existed_; }
    bool created() const { return created_; }
    // Keeps every other writer out until close() (Linux: an advisory lock,
    // which the other run and the inspector take too; Windows: the share
    // mode of open_for_writing()). Returns 0, or kInUse when another holds
    // it. A device, or a file system that has no locks, is not locked.
    int lock();
    // Empties the file opened by open_for_writing(); a device, or a file
    // that is empty already, is left as it is (`emptied` says which).
    // Returns 0 or errno.
    int truncate(bool& emptied);
    // The same, begun now and ended by end_truncate(): a file of many
    // megabytes is emptied on a thread of its own (on ext4 mounted with
    // `discard`, a few hundred megabytes take tens of milliseconds, most of
    // it waiting for the disk to discard the blocks freed), while the caller
    // goes on with work that touches neither this stream nor its file.
    // Nothing but end_truncate(), abandon() and close() may be called on the
    // stream in between.
    void begin_truncate();
    // Waits for begin_truncate()'s emptying; returns what truncate() would
    // have.
    int end_truncate(bool& emptied);
    // Closes without writing what is buffered, and removes the file when
    // open_for_writing() created it: the name is left as it was found.
    void abandon(const std::string& path);
    // Creates `path` as a new file: whatever has the name (a file, or a link,
    // which is removed, never followed) is replaced. Returns 0 or errno.
    int create_new(const std::string& path);

    // Returns room for n bytes (n <= buffer size) at the end of the stream;
    // the caller fills them and calls commit(n). Only n up to a quarter of
    // the buffer size is sure to fit beside what a write leaves over: a
    // larger one (a preview's row of 196,608 bytes in 256 KiB) may have
    // everything buffered written first.
    // Inside a range filled from its end (fill_down()), the room is just
    // below the bytes committed before.
    std::uint8_t* reserve(std::size_t n)
    {
        if (used_ >= capacity_ || capacity_ + slack_ - used_ < n) {
            hand_over(false);
            if (capacity_ + slack_ - used_ < n) hand_over(true);
        }
        return buffer_.get() + (down_ ? capacity_ + slack_ - used_ - n : used_);
    }
    void commit(std::size_t n)
    {
        used_ += n;
        if (down_ && down_top_ - used_ == down_start_) hand_over(true);
    }

    // Makes the stream's next `n` bytes (n > 0) a range filled from its end:
    // each reservation then lies just below the one before, until the range
    // is full and the stream goes on from its end. A bottom-up source is so
    // read in its file's order, the way the disk and the system's read-ahead
    // go, and its rows still reach the file top row first. Writes still
    // begin or end at multiples of the write size, and the range counts in
    // written() only once all of it is in the file. False, and nothing
    // changes, unless the file system has set the range's room aside
    // (set_aside()), or where the file cannot be written at places (a
    // device), a write has failed, or a range is being filled already.
    // Inside a range, bytes go in through reserve() and commit() only, a
    // piece at a time from the range's end: write() would put its own
    // pieces in reverse order.
    bool fill_down(std::uint64_t n);

    // Tells the file system that the file is to hold the `n` bytes from
    // `offset` on, so that it sets their room aside in one step instead of
    // page by page as they are written (Linux: fallocate, the size kept as
    // it is; elsewhere nothing). Only where it has `n` bytes free and
    // `margin` more, as far as its last answer tells (see FreeSpace). A
    // file system or device that cannot do it, or could not set all of it
    // aside, is not asked again. Room left unwritten of it, when a run stops
    // early, is given back by close().
    void set_aside(std::uint64_t offset, std::uint64_t n, std::uint64_t margin);
    // The same for at least `ahead` bytes from `offset` on, for what comes
    // after too; only where no quota limits the file system and it has
    // `margin` free besides. Room set aside ahead and never written is left
    // to the file's next emptying, unless the file system ran short of it.
    void set_aside_ahead(std::uint64_t offset, std::uint64_t n, std::uint64_t ahead, std::uint64_t margin);
    // Whether set_aside() and set_aside_ahead() can set any room aside.
    bool may_set_aside();
    // Where the room set aside so far ends.
    std::uint64_t set_aside_end() const { return room_.end(); }
    // Hands the buffered bytes to the file and waits until they are in it.
    void write_through();

    void write(const std::uint8_t* bytes, std::size_t n);
    // Hands the buffered bytes to the file now (in the background: to the
    // writing thread, once it has finished the write before).
    void flush();

    // Forgets the buffered bytes past the file's first `size`: what a
    // cut-back is to remove is not written first (a slow disk took seconds
    // for it after a stop).
    void drop_past(std::uint64_t size);
    // Whether bytes were dropped so: after a stop, a picture whose last rows
    // went into the buffer after a drop is not in the file whole.
    bool dropped() const { return dropped_; }
    // Hands every buffered byte to the file and waits until the writes
    // have ended. Returns the first write error, 0 if there was none.
    int finish();
    // Cuts a regular file back to `size` bytes, through the open file,
    // while it is still locked. Returns 0 or errno.
    int cut_to(std::uint64_t size);

    // Flushes and closes. Returns the first error of the stream's life
    // (write or close), 0 if every byte reached the file.
    int close();

    // With `background`: once `stopped` says so, a write that waits (on a
    // device) is interrupted, so that a wait for the writing thread ends.
    // The caller handles SIGALRM, which the interruption sends.
    // Then too, the buffered bytes past the first `size` of the file (see
    // keep_at_stop()) are dropped instead of written.
    void interrupt_writes_when(bool (*stopped)()) { stopped_ = stopped; }
    // What a stop keeps of the file: its first `size` bytes.
    void keep_at_stop(std::uint64_t size) { keep_at_stop_ = size; }

    bool is_open() const { return file_ != nullptr; }
    // First write error, 0 while every flush has succeeded.
    int error() const { return error_; }
    // Bytes the file has accepted so far: after a failed write, what is in it.
    std::uint64_t written() const { return written_; }
    // Whether both are open on one and the same file.
    bool same_file_as(const OutputFile& other) const;
    // The file this one is open on; unknown while it is closed.
    FileIdentity identity() const;

private:
    void write_out(const std::uint8_t* bytes, const PendingWrite& write);
    // Hands the buffered bytes to the file, all of them or (not `all`) those
    // up to the last multiple of the write size (inside a range filled from
    // its end: those from the first multiple on).
    void hand_over(bool all);
    void hand_over_down(bool all, bool background);
    // Has `write` made from the buffer, by the writing thread or here, and
    // returns where the buffer's bytes stay readable until the next write
    // is made: what is left over is moved from there into the next buffer.
    const std::uint8_t* send(const PendingWrite& write, bool background);
    bool start_writer();
    void wait_for_writer();
    void stop_writer();
    // Closes what is open and forgets what was written and what failed: a
    // stream about to open a file.
    void start_over();

    std::size_t capacity_;  // written at a time
    std::size_t slack_;     // held beyond it
    AlignedBlock buffer_;
    bool background_;
    bool (*stopped_)() = nullptr;
    std::uint64_t keep_at_stop_ = UINT64_MAX;
    std::unique_ptr<BackgroundWriter> writer_;
    std::FILE* file_ = nullptr;
    std::size_t used_ = 0;  // bytes buffered: from the buffer's start, or in a range filled down, up to its end
    // The range being filled from its end: [down_start_, down_end_), whose
    // bytes from down_top_ on are out of the buffer.
    bool down_ = false;
    std::uint64_t down_start_ = 0, down_end_ = 0, down_top_ = 0;
    int regular_ = -1;  // whether the file is a regular one, once asked
    // Where the file's next write begins without a seek: the writing
    // thread's, or the caller's when it writes itself.
    std::uint64_t position_ = 0;
    // Set by whichever thread writes; read by the caller at any time.
    std::atomic<std::uint64_t> written_{0};
    std::uint64_t handed_ = 0;
    bool dropped_ = false;  // bytes out of the buffer: written, or being written
    std::atomic<int> error_{0};
    bool existed_ = false;
    bool created_ = false;
    OutputRoom room_;
    // begin_truncate()'s emptying, and what it found.
    std::thread emptying_;
    int emptying_error_ = 0;
    bool emptying_emptied_ = false;
};

}  // namespace bmp565
