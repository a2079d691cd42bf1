// An output's stream: its buffers and writing thread, the room set aside,
// and the emptying and cutting back of the open file. How it is opened is in
// output_opening.cpp.
#include "pair_writer/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <utility>

#include "pair_writer/background_writer.h"
#include "system/quiet_thread.h"
#include "system/windows_api.h"
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace bmp565 {

namespace {

// What emptying or cutting back an open file needs to know of it.
struct OpenFileSize {
    bool regular = false;
    std::uint64_t size = 0;
    bool holds_room = false;  // disk blocks, past its end too
};

int size_of(int fd, OpenFileSize& file)
{
    errno = 0;
#ifdef _WIN32
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0) return last_error();
    file.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    file.holds_room = st.st_size > 0;
#else
    struct stat st;
    if (::fstat(fd, &st) != 0) return last_error();
    file.regular = S_ISREG(st.st_mode);
    file.holds_room = st.st_blocks > 0;
#endif
    file.size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

// Moves the write position of `file` to its byte `at`. Returns 0 or errno.
int seek_to(std::FILE* file, std::uint64_t at)
{
    errno = 0;
#ifdef _WIN32
    return _fseeki64(file, static_cast<long long>(at), SEEK_SET) == 0 ? 0 : last_error();
#else
    return ::fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0 ? 0 : last_error();
#endif
}

// Cuts the open file to `size` bytes. Returns 0 or errno.
int cut_file(int fd, std::uint64_t size)
{
    errno = 0;
#ifdef _WIN32
    return _chsize_s(fd, static_cast<long long>(size));
#else
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : last_error();
#endif
}

}  // namespace

OutputFile::OutputFile(std::size_t buffer_size, bool background)
    : capacity_(buffer_size), slack_(buffer_size / 4), buffer_(buffer_size + buffer_size / 4), background_(background)
{
}

OutputFile::~OutputFile()
{
    close();
}

// The thread starts at the first full buffer and ends at close().
bool OutputFile::start_writer()
{
    try {
        if (!writer_)
            writer_ = std::make_unique<BackgroundWriter>(
                capacity_ + slack_,
                [this](const std::uint8_t* bytes, const PendingWrite& write) { write_out(bytes, write); });
    } catch (const std::bad_alloc&) {
    }
    if (!writer_ || !writer_->start()) background_ = false;
    return background_;
}

void OutputFile::wait_for_writer()
{
    if (writer_) writer_->wait(stopped_);
}

void OutputFile::start_over()
{
    close();
    error_ = 0;
    written_ = 0;
    handed_ = 0;
    dropped_ = false;
    down_ = false;
    regular_ = -1;
    position_ = 0;
}

void OutputFile::stop_writer()
{
    if (writer_) writer_->stop(stopped_);
}

int OutputFile::truncate(bool& emptied)
{
    emptied = false;
    if (file_ == nullptr) return EBADF;
    const int fd = fileno(file_);
    OpenFileSize file;
    if (const int error = size_of(fd, file)) return error;
    // An empty file is left alone: on ext4 emptying a file, even an empty
    // one, makes its close write out everything written to it since. One
    // that holds room past its end (a run killed before it wrote into the
    // room it had set aside) is emptied all the same: that frees it.
    if (!file.regular || (file.size == 0 && !file.holds_room)) return 0;
    if (const int error = cut_file(fd, 0)) return error;
    emptied = file.size > 0;
    return 0;
}

void OutputFile::begin_truncate()
{
    // Below this a thread costs more than it saves: on ext4 a file is
    // emptied at about 0.2 ms a megabyte when it is in the system's cache.
    constexpr std::uint64_t kEmptiedAside = 8 * 1024 * 1024;
    emptying_error_ = 0;
    emptying_emptied_ = false;
    OpenFileSize file;
    if (file_ != nullptr && size_of(fileno(file_), file) == 0 && file.regular && file.size >= kEmptiedAside) {
        try {
            emptying_ = start_quiet_thread([this] { emptying_error_ = truncate(emptying_emptied_); });
            return;
        } catch (...) {
            // No thread: it is emptied here.
        }
    }
    emptying_error_ = truncate(emptying_emptied_);
}

int OutputFile::end_truncate(bool& emptied)
{
    if (emptying_.joinable()) emptying_.join();
    emptied = emptying_emptied_;
    return emptying_error_;
}

int OutputFile::cut_to(std::uint64_t size)
{
    if (file_ == nullptr) return EBADF;
    const int fd = fileno(file_);
    OpenFileSize file;
    if (const int error = size_of(fd, file)) return error;
    // A device (a link to /dev/full, say) holds nothing to cut.
    if (!file.regular || file.size <= size) return 0;
    return cut_file(fd, size);
}

void OutputFile::drop_past(std::uint64_t size)
{
    if (down_) {
        // What a stop keeps ends at a picture's end, at or below the start
        // of the range being filled: all of what is buffered goes.
        if (used_ > 0 && size < down_top_) {
            used_ = 0;
            dropped_ = true;
        }
        return;
    }
    if (handed_ + used_ <= size) return;
    used_ = size > handed_ ? static_cast<std::size_t>(size - handed_) : 0;
    dropped_ = true;
}

int OutputFile::finish()
{
    if (file_ == nullptr) return error_;
    flush();
    stop_writer();
    return error_;
}

void OutputFile::abandon(const std::string& path)
{
    if (emptying_.joinable()) emptying_.join();
    used_ = 0;
    stop_writer();
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
#ifdef _WIN32
    if (created_) std::remove(path.c_str());
#else
    if (created_) ::unlink(path.c_str());
#endif
    created_ = false;
    room_ = OutputRoom{};
}

bool OutputFile::may_set_aside()
{
    return file_ != nullptr && error_ == 0 && room_.may_set_aside(fileno(file_));
}

void OutputFile::set_aside(std::uint64_t offset, std::uint64_t n, std::uint64_t margin)
{
    if (may_set_aside()) room_.set_aside(offset, n, margin);
}

void OutputFile::set_aside_ahead(std::uint64_t offset, std::uint64_t n, std::uint64_t ahead, std::uint64_t margin)
{
    if (may_set_aside()) room_.set_aside_ahead(offset, n, ahead, margin);
}

void OutputFile::write_through()
{
    flush();
    wait_for_writer();
}

void OutputFile::write(const std::uint8_t* bytes, std::size_t n)
{
    while (n > 0) {
        const std::size_t chunk = std::min(n, slack_);
        std::memcpy(reserve(chunk), bytes, chunk);
        commit(chunk);
        bytes += chunk;
        n -= chunk;
    }
}

bool OutputFile::fill_down(std::uint64_t n)
{
    if (n == 0 || down_ || file_ == nullptr || error_ != 0) return false;
    // Only into room the file system has set aside: elsewhere the first
    // write, past the file's end, could have it fill the gap with zeros
    // first (FAT, exFAT, NTFS), a second write of the whole range.
    const std::uint64_t start = handed_ + used_;
    if (room_.end() < start + n) return false;
    if (regular_ < 0) {
        OpenFileSize file;
        regular_ = size_of(fileno(file_), file) == 0 && file.regular;
    }
    if (regular_ == 0) return false;
    // What is buffered goes first, in order: the range begins past it.
    flush();
    down_ = true;
    down_start_ = handed_ + used_;
    down_end_ = down_top_ = down_start_ + n;
    return true;
}

void OutputFile::write_out(const std::uint8_t* bytes, const PendingWrite& write)
{
    // After a failed write nothing more reaches the file.
    if (error_ != 0) return;
    if (write.at != position_) {
        if (const int error = seek_to(file_, write.at)) {
            error_ = error;
            return;
        }
        position_ = write.at;
    }
    errno = 0;
    const std::size_t done = std::fwrite(bytes, 1, write.n, file_);
    position_ += done;
    if (done == write.n) {
        written_ = write.whole;
        return;
    }
    // A write in order leaves what it wrote in the file; one inside a range
    // filled down leaves the range unfinished, counted as not there.
    if (write.whole == write.at + write.n) written_ = write.at + done;
    error_ = last_error();
}

void OutputFile::flush()
{
    hand_over(true);
}

void OutputFile::hand_over(bool all)
{
    if (used_ > 0 && file_ != nullptr && error_ == 0) {
        const bool background = background_ && start_writer();
        if (background) wait_for_writer();
        // After a stop, met before the wait or during it, what the cut-back
        // will remove is not written.
        if (stopped_ != nullptr && stopped_()) drop_past(keep_at_stop_);
        if (used_ > 0 && error_ == 0) {
            if (down_) return hand_over_down(all, background);
            std::size_t n = used_;
            const std::uint64_t end = handed_ + used_;
            if (!all && end % capacity_ < used_) n = used_ - static_cast<std::size_t>(end % capacity_);
            const std::size_t left = used_ - n;
            const std::uint8_t* const full = send({0, n, handed_, handed_ + n}, background);
            // What is left over starts the next buffer.
            std::memmove(buffer_.get(), full + n, left);
            handed_ += n;
            used_ = left;
            return;
        }
    }
    used_ = 0;
}

// Inside a range filled down, the buffer's last used_ bytes are the file's
// [down_top_ - used_, down_top_): a write takes those from the first
// multiple of the write size on, and what it leaves over, below, goes to the
// end of the next buffer.
void OutputFile::hand_over_down(bool all, bool background)
{
    const std::size_t size = capacity_ + slack_;
    const std::uint64_t low = down_top_ - used_;
    const std::uint64_t from = (low + capacity_ - 1) / capacity_ * capacity_;
    const std::size_t n = !all && from < down_top_ ? static_cast<std::size_t>(down_top_ - from) : used_;
    const std::size_t left = used_ - n;
    down_top_ -= n;
    // The range counts once its lowest write, the last, is in the file.
    const bool last = down_top_ == down_start_;
    const std::uint8_t* const full = send({size - n, n, down_top_, last ? down_end_ : down_start_}, background);
    std::memmove(buffer_.get() + size - left, full + size - used_, left);
    used_ = left;
    if (last) {
        down_ = false;
        handed_ = down_end_;
    }
}

// The writing thread only reads the bytes it writes: the others may be
// read beside it.
const std::uint8_t* OutputFile::send(const PendingWrite& write, bool background)
{
    const std::uint8_t* const full = buffer_.get();
    if (background)
        writer_->hand_over(buffer_, write);
    else
        write_out(full + write.first, write);
    return full;
}

int OutputFile::close()
{
    if (emptying_.joinable()) emptying_.join();
    if (file_ == nullptr) return error_;
    flush();
    stop_writer();
    room_.close(written_);
    errno = 0;
    if (std::fclose(file_) != 0 && error_ == 0) error_ = last_error();
    file_ = nullptr;
    return error_;
}

}  // namespace bmp565
