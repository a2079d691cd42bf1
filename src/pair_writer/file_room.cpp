#include "pair_writer/file_room.h"

#include <algorithm>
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

bool FreeSpace::has(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t margin)
{
    // The answer is taken as holding until the file's room could have grown
    // since by half of what it showed beyond the margin (the other half is
    // left to whatever other programs write meanwhile), and for a tenth of
    // a second, within which another program filling the disk is seen (when
    // it was asked at every reservation, that came every few milliseconds).
    // Near the margin, and after an answer of too little, it is asked again
    // every time.
    constexpr std::chrono::milliseconds kHolds{100};
    const auto now = std::chrono::steady_clock::now();
    if (seen_ > margin && now - seen_at_ < kHolds && to - from_seen_ <= (seen_ - margin) / 2) return true;
    seen_ = free_space(fd);
    seen_at_ = now;
    from_seen_ = from;
    return seen_ >= to - from + margin;
}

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

std::uint64_t free_space(int fd)
{
    struct statvfs fs;
    return ::fstatvfs(fd, &fs) == 0 ? std::uint64_t{fs.f_bavail} * fs.f_frsize : 0;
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
std::uint64_t free_space(int)
{
    return 0;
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

bool OutputRoom::may_set_aside(int fd)
{
    if (cannot_) return false;
    if (fd_ < 0) {
        fd_ = fd;
        if (!sets_room_aside(fd_)) cannot_ = true;
    }
    return !cannot_;
}

void OutputRoom::set_aside(std::uint64_t offset, std::uint64_t n, std::uint64_t margin)
{
    if (n == 0 || fd_ < 0 || cannot_ ||
        !free_space_.has(fd_, std::max(end_, offset), std::max(end_, offset + n), margin))
        return;
    // A file system that ran out of room (a quota, a disk filled meanwhile)
    // may have set part of it aside: it lies inside the picture's bytes, and
    // close() gives it back if the run stops before it has written them.
    if (const int error = set_room_aside(fd_, offset, n)) {
        cannot_ = true;
        if (!ran_out_of_room(error)) return;
    }
    end_ = std::max(end_, offset + n);
    to_fill_end_ = std::max(to_fill_end_, offset + n);
}

void OutputRoom::set_aside_ahead(std::uint64_t offset, std::uint64_t n, std::uint64_t ahead, std::uint64_t margin)
{
    if (offset + n <= end_ || fd_ < 0 || cannot_) return;
    // Room set aside for what may never come must never be what a run that
    // fits runs out of: a quota the free space does not show could be.
    if (no_quotas_ < 0) no_quotas_ = has_no_quotas(fd_) ? 1 : 0;
    const std::uint64_t from = std::max(offset, end_);
    const std::uint64_t to = offset + std::max(n, ahead);
    if (no_quotas_ == 0 || !free_space_.has(fd_, from, to, margin)) return;
    // Room the file system ran short of is left past the end, at most
    // `ahead` bytes, until the file is next emptied.
    if (const int error = set_room_aside(fd_, from, to - from)) {
        cannot_ = true;
        if (!ran_out_of_room(error)) return;
    }
    end_ = to;
}

void OutputRoom::close(std::uint64_t written)
{
    // Room a run that stopped inside a picture left unwritten goes back. A
    // run that ended whole is not cut again: on ext4 that would write the
    // file's new size to the disk before its data, so that a power cut soon
    // after could leave zeros where a pair too short to use was left before.
    if (fd_ >= 0 && written < to_fill_end_) give_back_room_past_end(fd_);
    *this = OutputRoom{};
}

}  // namespace bmp565
