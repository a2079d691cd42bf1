// How an output is opened: for writing without emptying it (a FIFO
// refused, a link followed, the Windows share mode that keeps a second run
// out), created anew, locked, and told apart from another.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include "pair_writer/output_file.h"
#include "system/native_path.h"
#include "system/windows_api.h"
#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace bmp565 {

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

}  // namespace bmp565
