#include "pair_writer/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

#include "pair_writer/background_writer.h"
#include "system/native_path.h"
#include "system/quiet_thread.h"
#include "system/windows_api.h"
#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <sys/file.h>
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
                capacity_ + slack_, [this](const std::uint8_t* bytes, std::size_t n) { write_out(bytes, n); });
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
}

void OutputFile::stop_writer()
{
    if (writer_) writer_->stop(stopped_);
}

int OutputFile::create(const std::string& path)
{
    start_over();
    errno = 0;
    file_ = open_file(path, "wb");
    if (file_ == nullptr) return last_error();
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return 0;
}

namespace {

// Only a regular file, which is emptied, or a character device, which takes
// what it is given (/dev/null, NUL), can be an output; a FIFO would hold the
// run until a reader came.
bool writable_kind(unsigned mode)
{
#ifdef _WIN32
    return (mode & _S_IFMT) == _S_IFREG || (mode & _S_IFMT) == _S_IFCHR;
#else
    return S_ISREG(mode) || S_ISCHR(mode);
#endif
}

}  // namespace

int OutputFile::open_for_writing(const std::string& path)
{
    start_over();
    existed_ = false;
    created_ = false;
    errno = 0;
    // The name's own file first; then a new one, made exclusively so that
    // created() is true only for a file this open made; then through a link
    // whose target is missing (exclusive creation does not follow links).
#ifdef _WIN32
    // Denying others the right to write keeps a second run out for as long
    // as the file is open: its open fails with a sharing violation.
    int fd = _sopen(path.c_str(), _O_WRONLY | _O_BINARY, _SH_DENYWR);
    if (fd < 0 && errno == EACCES && _doserrno == ERROR_SHARING_VIOLATION) {
        existed_ = true;
        return kInUse;
    }
    if (fd < 0 && errno == EACCES) {
        // A folder gives "access denied" on Windows: tell it as it is.
        struct _stat64 st;
        if (_stat64(path.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) errno = EISDIR;
    }
    existed_ = fd >= 0 || errno != ENOENT;
    if (fd < 0 && !existed_) {
        fd = _sopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE);
        created_ = fd >= 0;
    }
    if (fd < 0) return last_error();
    struct _stat64 st;
    int error = 0;
    if (_fstat64(fd, &st) != 0)
        error = last_error();
    else if (!writable_kind(static_cast<unsigned>(st.st_mode)))
        error = kNotRegularFile;
    else if ((file_ = _fdopen(fd, "wb")) == nullptr)
        error = last_error();
    if (error != 0) {
        _close(fd);
        if (created_) std::remove(path.c_str());
        created_ = false;
        return error;
    }
#else
    // Non-blocking, so that opening a FIFO returns at once (ENXIO without
    // a reader) instead of waiting for one.
    const int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags);
    existed_ = fd >= 0 || errno != ENOENT;
    if (fd < 0 && errno == ENXIO) return kNotRegularFile;  // a FIFO without a reader, a socket
    if (fd < 0 && !existed_) {
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        created_ = fd >= 0;
        if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), flags | O_CREAT, 0666);
    }
    if (fd < 0) return last_error();
    struct stat st;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = last_error();
    else if (!writable_kind(st.st_mode))
        error = kNotRegularFile;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = last_error();
    else if ((file_ = ::fdopen(fd, "wb")) == nullptr)
        error = last_error();
    if (error != 0) {
        ::close(fd);
        if (created_) ::unlink(path.c_str());
        created_ = false;
        return error;
    }
#endif
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return 0;
}

int OutputFile::lock()
{
    if (file_ == nullptr) return EBADF;
#ifndef _WIN32
    const int fd = fileno(file_);
    struct stat st;
    // /dev/null may take the pixels of any number of runs.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    // The lock belongs to the open file, and goes with its close. A file
    // system without locks (ENOLCK, EOPNOTSUPP) keeps nobody out, as before.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return kInUse;
#endif
    return 0;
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

int OutputFile::create_new(const std::string& path)
{
    start_over();
    errno = 0;
    // Removing the name first, then creating it exclusively, never writes
    // through a link that was there: the new file is the name's own.
#ifdef _WIN32
    const std::filesystem::path name = native_path(path);
    if (_wremove(name.c_str()) != 0 && errno != ENOENT) return last_error();
    const int fd = _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return last_error();
    file_ = _fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int error = last_error();
        _close(fd);
        return error;
    }
#else
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_error();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int error = last_error();
        ::close(fd);
        return error;
    }
#endif
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return 0;
}

bool OutputFile::same_file_as(const OutputFile& other) const
{
    return identity().same_as(other.identity());
}

FileIdentity OutputFile::identity() const
{
    return file_ != nullptr ? identity_of(file_) : FileIdentity{};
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

void OutputFile::write_out(const std::uint8_t* bytes, std::size_t n)
{
    // After a failed write nothing more reaches the file.
    if (error_ != 0) return;
    errno = 0;
    const std::size_t done = std::fwrite(bytes, 1, n, file_);
    written_ += done;
    if (done != n) error_ = last_error();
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
            std::size_t n = used_;
            const std::uint64_t end = handed_ + used_;
            if (!all && end % capacity_ < used_) n = used_ - static_cast<std::size_t>(end % capacity_);
            const std::size_t left = used_ - n;
            const std::uint8_t* const full = buffer_.get();
            handed_ += n;
            // The writing thread only reads the bytes it writes: what is
            // left over is copied out from beside them.
            if (background) {
                writer_->hand_over(buffer_, n);
                std::memcpy(buffer_.get(), full + n, left);
            } else {
                write_out(full, n);
                std::memmove(buffer_.get(), full + n, left);
            }
            used_ = left;
            return;
        }
    }
    used_ = 0;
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
