/*
 * Holds a file by keeping a descriptor open on it: the share mode or lock lasts until the
 * destructor closes that descriptor.
 */
#include "system/file_lock.h"

#include <cerrno>

#include "system/file_stream.h"
#include "system/native_path.h"
#include "system/windows_api.h"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bmp565 {

ReadHold::~ReadHold()
{
#ifdef _WIN32
    if (fd_ >= 0) _close(fd_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
}

int ReadHold::take(const std::string& name)
{
#ifdef _WIN32
    fd_ = _wsopen(native_path(name).c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR);
    if (fd_ < 0 && errno == EACCES && _doserrno == ERROR_SHARING_VIOLATION) return kInUse;
#else
    // Not waiting for a FIFO's writer: a FIFO is refused by the reader.
    fd_ = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    // Tests the open descriptor, not the name, so the file checked is the very one locked next.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    // LOCK_NB makes a conflict fail at once; without it the call would sleep until the writer let
    // go.
    if (::flock(fd_, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) return kInUse;
#endif
    return 0;
}

}  // namespace bmp565
