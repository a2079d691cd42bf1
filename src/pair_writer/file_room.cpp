#include "pair_writer/file_room.h"

#include <cerrno>
#include <initializer_list>

#ifdef __linux__
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/quota.h>)
#include <linux/quota.h>
#endif
#endif

namespace bmp565 {

bool ran_out_of_room(int error)
{
#ifdef EDQUOT
    if (error == EDQUOT) return true;
#endif
    return error == ENOSPC;
}

#ifdef __linux__

bool sets_room_aside(int fd)
{
    constexpr unsigned long kExt4Magic = 0xEF53;  // ext2, ext3 and ext4 alike; ext4 has fallocate
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == kExt4Magic;
}

bool has_free_space(int fd, std::uint64_t bytes)
{
    struct statvfs fs;
    return ::fstatvfs(fd, &fs) == 0 && std::uint64_t{fs.f_bavail} * fs.f_frsize >= bytes;
}

bool has_no_quotas(int fd)
{
#if !defined(SYS_quotactl_fd) && defined(__NR_quotactl_fd)
#define SYS_quotactl_fd __NR_quotactl_fd
#endif
#if defined(SYS_quotactl_fd) && defined(Q_GETINFO) && defined(PRJQUOTA)
    // Asked of the file system itself: ESRCH is "no quota of this kind is
    // on". Anything else (quotas on, a kernel without the call, a file
    // system that cannot be asked) leaves it unknown.
    for (const int type : {USRQUOTA, GRPQUOTA, PRJQUOTA}) {
        struct if_dqinfo info;
        if (::syscall(SYS_quotactl_fd, fd, QCMD(Q_GETINFO, type), 0, &info) == 0 || errno != ESRCH) return false;
    }
    return true;
#else
    (void)fd;
    return false;
#endif
}

int set_room_aside(int fd, std::uint64_t offset, std::uint64_t n)
{
    errno = 0;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(n)) == 0) return 0;
    return errno != 0 ? errno : EIO;
}

void give_back_room_past_end(int fd)
{
    // Cutting a file at its own size frees what lies beyond it.
    struct stat st;
    if (::fstat(fd, &st) == 0 && ::ftruncate(fd, st.st_size) != 0) {
        // Every byte written is in the file all the same; only the room past
        // it stays taken, until the file is next emptied.
    }
}

#else

// Windows sets room aside for a whole file only (its allocation size); the
// writes there go as they went.
bool sets_room_aside(int)
{
    return false;
}
bool has_free_space(int, std::uint64_t)
{
    return false;
}
bool has_no_quotas(int)
{
    return false;
}
int set_room_aside(int, std::uint64_t, std::uint64_t)
{
    return ENOSYS;
}
void give_back_room_past_end(int) {}

#endif

}  // namespace bmp565
