#include "bmp_reader/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>

#include "system/native_path.h"
#include "system/windows_api.h"
#ifdef _WIN32
#include <io.h>
#else
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace bmp565 {

namespace {

#ifdef _WIN32
int seek_to(std::FILE* file, std::uint64_t pos)
{
    return _fseeki64(file, static_cast<long long>(pos), SEEK_SET);
}
#else
// Reads `want` bytes at `from` into `out`, `got` counting those read.
// Returns 0, the errno value of a failed read, or -1 when the file ends
// first (it has shrunk since it was opened).
int pread_whole(int fd, std::uint8_t* out, std::size_t want, std::uint64_t from, std::size_t& got)
{
    got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd, out + got, want - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_error();
        if (n == 0) return -1;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}
#endif

// Opens a regular file for binary reading and gives its size; anything else
// is refused before a byte is read. The open itself must not wait: opening a
// FIFO for reading blocks until a writer comes, unless it is non-blocking.
#ifdef _WIN32
int open_regular(const std::string& path, std::FILE*& file, std::uint64_t& size)
{
    errno = 0;
    // Converted on the stack: a run opens every picture this way.
    wchar_t name[4096];
    if (!widen_into(path, name, std::size(name))) return ENAMETOOLONG;
    file = _wfopen(name, L"rb");
    struct _stat64 st;
    if (file == nullptr) {
        // A folder cannot be opened, and says "Permission denied": the
        // type tells the user more.
        const int error = last_error();
        return _wstat64(name, &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG ? kNotRegularFile : error;
    }
    int error = 0;
    if (_fstat64(_fileno(file), &st) != 0)
        error = last_error();
    else if ((st.st_mode & _S_IFMT) != _S_IFREG)  // the handle's type is not a disk file
        error = kNotRegularFile;
    if (error != 0) {
        std::fclose(file);
        file = nullptr;
        return error;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}
#else
int open_regular(const std::string& path, int& file, std::uint64_t& size)
{
    errno = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return last_error();
    struct stat st;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = last_error();
    else if (!S_ISREG(st.st_mode))
        error = kNotRegularFile;
    // O_NONBLOCK stays: it means nothing to a regular file, and clearing it
    // would cost two calls for every picture.
    if (error != 0) {
        ::close(fd);
        return error;
    }
    file = fd;
    size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}
#endif

}  // namespace

InputFile::~InputFile()
{
    close();
    drop_ahead();
}

bool InputFile::is_open() const
{
#ifdef _WIN32
    return file_ != nullptr;
#else
    return fd_ >= 0;
#endif
}

int InputFile::open(const std::string& path)
{
    close();
#ifdef _WIN32
    if (const int error = open_regular(path, file_, size_)) return error;
    // Our buffer is the only one: the C library's would be a second copy.
    std::setvbuf(file_, nullptr, _IONBF, 0);
#else
    std::uint64_t size = 0;
    if (const int fd = take_ahead(path, size); fd >= 0) {
        // Looked at when it was opened ahead: a regular file of that size.
        fd_ = fd;
        size_ = size;
    } else if (const int error = open_regular(path, fd_, size_)) {
        return error;
    }
#endif
    allocate();
    return 0;
}

void InputFile::read_ahead(const char* path, int fd)
{
#ifndef _WIN32
    const auto given_up = [fd] {
        if (fd >= 0) ::close(fd);
    };
    const std::size_t length = std::strlen(path);
    if (length >= sizeof ahead_[0].path) return given_up();
    if (ahead_descriptor(path) >= 0) return given_up();
    // A name that is not a regular file (one past the series' end, asked
    // for before each of its last pictures) takes no slot: it would give up
    // a file that is still to come.
    const int opened = fd >= 0 ? fd : ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return;
    struct stat st;
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(opened);
        return;
    }
    // A free slot if there is one, else the oldest.
    unsigned chosen = next_ahead_;
    for (unsigned k = 0; k < kAheadSlots; ++k) {
        if (ahead_[(next_ahead_ + k) % kAheadSlots].fd < 0) {
            chosen = (next_ahead_ + k) % kAheadSlots;
            break;
        }
    }
    next_ahead_ = (chosen + 1) % kAheadSlots;
    Ahead& slot = ahead_[chosen];
    if (slot.fd >= 0) ::close(slot.fd);
    slot.fd = opened;
    std::memcpy(slot.path, path, length + 1);
    slot.size = static_cast<std::uint64_t>(st.st_size);
#ifdef POSIX_FADV_WILLNEED
    const auto head = std::min<std::uint64_t>(slot.size, 2 * kBufferSize);
    if (head > 0) ::posix_fadvise(slot.fd, 0, static_cast<off_t>(head), POSIX_FADV_WILLNEED);
#endif
#else
    (void)path;
    (void)fd;
#endif
}

int InputFile::ahead_descriptor(const char* path) const
{
    for (const Ahead& held : ahead_)
        if (held.fd >= 0 && std::strcmp(held.path, path) == 0) return held.fd;
    return -1;
}

int InputFile::take_ahead(const std::string& path, std::uint64_t& size)
{
    for (Ahead& held : ahead_) {
        if (held.fd >= 0 && path == held.path) {
            const int fd = held.fd;
            held.fd = -1;
            size = held.size;
            return fd;
        }
    }
    return -1;
}

void InputFile::drop_ahead()
{
#ifndef _WIN32
    for (Ahead& held : ahead_) {
        if (held.fd >= 0) ::close(held.fd);
        held.fd = -1;
    }
#endif
}

bool InputFile::in_memory(std::uint64_t pos) const
{
#if defined(RWF_NOWAIT) && !defined(_WIN32)
    std::uint8_t byte;
    struct iovec into = {&byte, 1};
    return ::preadv2(fd_, &into, 1, static_cast<off_t>(pos), RWF_NOWAIT) >= 0 || errno != EAGAIN;
#else
    (void)pos;
    return true;
#endif
}

void InputFile::set_window(std::size_t bytes)
{
    window_ = std::min(std::max<std::size_t>(bytes, 1), kBufferSize);
}

void InputFile::close()
{
#ifdef _WIN32
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    position_ = 0;
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
    head_ = low_ = high_ = 0;
    started_ = false;
    window_ = kBufferSize;
    advised_ = ~std::uint64_t{0};
    size_ = 0;
    bytes_read_ = 0;
    error_ = 0;
}

const std::uint8_t* InputFile::view(std::uint64_t pos, std::size_t len, ReadAhead ahead)
{
    if (!is_open() || len > kBufferSize || pos > size_ || len > size_ - pos) return nullptr;
    if (!started_) {
        started_ = true;
        const std::uint64_t head = size_ <= 2 * kBufferSize ? size_ : kBufferSize;
        if (!read_at(0, head, buffer_.get())) return nullptr;
        head_ = low_ = high_ = head;
    }
    const std::uint64_t end = pos + len;
    if (end <= head_) return buffer_.get() + pos;
    if (pos >= (low_ == head_ ? 0 : low_) && end <= high_) return at(pos);
    return refill(pos, end, ahead);
}

std::size_t InputFile::held_from(std::uint64_t pos) const
{
    // A view is served from the window, [0, high_) when it follows the head
    // on, or from the head alone.
    const std::uint64_t low = low_ == head_ ? 0 : low_;
    std::uint64_t held = 0;
    if (started_ && pos >= low && pos < high_)
        held = high_ - pos;
    else if (started_ && pos < head_)
        held = head_ - pos;
    return static_cast<std::size_t>(std::min<std::uint64_t>(held, kBufferSize));
}

std::size_t InputFile::held_below(std::uint64_t end) const
{
    const std::uint64_t low = low_ == head_ ? 0 : low_;
    std::uint64_t held = 0;
    if (started_ && end <= head_)
        held = end;
    else if (started_ && end > low && end <= high_)
        held = end - low;
    return static_cast<std::size_t>(std::min<std::uint64_t>(held, kBufferSize));
}

const std::uint8_t* InputFile::refill(std::uint64_t pos, std::uint64_t end, ReadAhead ahead)
{
    // The head is never read again: what lies in it is taken from it.
    std::uint8_t* const window = buffer_.get() + head_;
    if (ahead == ReadAhead::backward) {
        // The new window ends at `end`; the bytes held below it are kept.
        const std::uint64_t span = std::max<std::uint64_t>(window_, end - pos);
        const std::uint64_t low = std::max(head_, end > span ? end - span : 0);
        std::uint64_t read_end = end;
        if (end > low_ && end <= high_) {
            std::memmove(window + (low_ - low), at(low_), static_cast<std::size_t>(end - low_));
            read_end = low_;
        }
        advise_below(low);
        low_ = high_ = low;
        if (!read_at(low, read_end, window)) return nullptr;
        high_ = end;
    } else {
        // The new window begins at `pos`; the bytes held above it are kept.
        const std::uint64_t low = std::max(pos, head_);
        std::uint64_t read_from = low;
        if (low >= low_ && low <= high_) {
            std::memmove(window, at(low), static_cast<std::size_t>(high_ - low));
            read_from = high_;
        }
        const std::uint64_t high = ahead == ReadAhead::none ? end : std::min(size_, std::max(end, pos + window_));
        low_ = high_ = low;
        if (!read_at(read_from, high, window + (read_from - low))) return nullptr;
        high_ = high;
    }
    return at(pos);
}

bool InputFile::read_at(std::uint64_t from, std::uint64_t to, std::uint8_t* out)
{
    if (from == to) return true;
    const std::size_t want = static_cast<std::size_t>(to - from);
#ifndef _WIN32
    std::size_t got = 0;
    const int error = pread_whole(fd_, out, want, from, got);
    bytes_read_ += got;
    // A read error, or the file has shrunk since it was opened: the window
    // holds nothing of it.
    if (error != 0) error_ = error > 0 ? error : 0;
    return error == 0;
#else
    errno = 0;
    if (from != position_ && seek_to(file_, from) != 0) {
        error_ = last_error();
        position_ = ~std::uint64_t{0};
        return false;
    }
    const std::size_t got = std::fread(out, 1, want, file_);
    bytes_read_ += got;
    position_ = from + got;
    if (got < want) {
        // A read error, or the file has shrunk since it was opened. The
        // window holds nothing of it; the next read seeks again.
        error_ = std::ferror(file_) || errno != 0 ? last_error() : 0;
        position_ = ~std::uint64_t{0};
        return false;
    }
    return true;
#endif
}

bool InputFile::read_shared(std::uint64_t pos, std::size_t len, std::uint8_t* out) const
{
#ifndef _WIN32
    std::size_t got = 0;
    return pread_whole(fd_, out, len, pos, got) == 0;
#else
    (void)pos;
    (void)len;
    (void)out;
    return false;
#endif
}

// A backward walk reads what the kernel's read-ahead does not foresee: it is
// asked for the next kAdvised bytes below the walk, in steps of half that,
// so the disk works ahead of the walk instead of behind it. The head is
// never asked for: it is held. Windows has no call that asks for a range
// of a file ahead; there the cache manager's own read-ahead is all.
void InputFile::advise_below(std::uint64_t pos)
{
#if defined(POSIX_FADV_WILLNEED) && !defined(_WIN32)
    constexpr std::uint64_t kAdvised = 8 * 1024 * 1024;
    if (advised_ != ~std::uint64_t{0} && advised_ + kAdvised / 2 <= pos) return;
    const std::uint64_t from = std::max(head_, pos > kAdvised ? pos - kAdvised : 0);
    const std::uint64_t to = std::min(advised_, pos);
    if (to > from) ::posix_fadvise(fd_, static_cast<off_t>(from), static_cast<off_t>(to - from), POSIX_FADV_WILLNEED);
    advised_ = from;
#else
    (void)pos;
#endif
}

}  // namespace bmp565
