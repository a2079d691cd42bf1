#include "run/pictures_ahead.h"

#include <cstdint>
#include <cstdio>

#include "bmp_reader/bitmap_header.h"
#include "bmp_reader/source_bitmap.h"
#include "format/device_files.h"
#include "run/working_paths.h"

#ifdef __linux__
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace bmp565 {

std::uint64_t PicturesAhead::bytes_from(unsigned first, std::uint64_t enough, const std::string& folder,
                                        const CaseVariants& variants, const SourceBitmap* reading)
{
    if (next_ < first) next_ = first;
    std::uint64_t sum = 0;
    for (unsigned k = first; k < next_; ++k) sum += bytes_[k];
    char path[1200];
    while (!ended_ && sum < enough && next_ <= kLastIndex) {
        std::snprintf(path, sizeof path, "%s" BMP565_DIR_SEP "%03u.bmp", folder.c_str(), next_);
        // A header asked for at the call before is waited for now.
        const bool asked = held_[next_ % held_.size()].index == next_ && held_[next_ % held_.size()].asked;
        int fd = take(next_);
        // One the run opened ahead (it asks for the next few before each
        // picture, the count for many more) is read through its descriptor.
        const bool borrowed = fd < 0 && reading != nullptr && (fd = reading->ahead_descriptor(path)) >= 0;
        Header header = pixel_bytes(path, bytes_[next_], fd, asked, !borrowed);
        if (header == Header::later) {
            hold(next_, fd, true);
            break;
        }
        if (header == Header::counted) {
            if (fd >= 0) hold(next_, fd, false);
        } else if (variants.was_read() && variants.count(next_) == 1) {
            // Read ahead under its numbered name only: this one is not.
            std::snprintf(path, sizeof path, "%s" BMP565_DIR_SEP "%s", folder.c_str(), variants.name(next_));
            fd = -1;
            header = pixel_bytes(path, bytes_[next_], fd, true, true);
#ifdef __linux__
            if (fd >= 0) ::close(fd);
#endif
        }
        if (header != Header::counted) {
            ended_ = true;
            break;
        }
        sum += bytes_[next_++];
    }
    return sum;
}

PicturesAhead::Header PicturesAhead::pixel_bytes(const char* path, std::uint64_t& bytes, int& fd, bool wait, bool owned)
{
#ifdef __linux__
    // Plain calls, two a picture, the descriptor kept for the read ahead: a
    // stream would allocate for every one. Anything but a regular file
    // fails the read (a FIFO, a folder) or holds no BMP header (a device),
    // and is closed; the read ahead refuses a device all the same. A file
    // shorter than its headers say is counted, and then refused when its
    // turn comes, which ends the run.
    if (fd < 0) fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Header::absent;
    std::uint8_t header[kBitmapHeaderBytes];
    ssize_t got = -1;
#ifdef RWF_NOWAIT
    // A header that is not in the page cache is asked for and counted at a
    // later call, not waited for: the run would wait for the disk at every
    // picture, 16 or so pictures ahead of the one it converts (cold, 1000
    // pictures of 480 x 272 at 24 bits took 506 ms instead of 385, at 8
    // bits 284 instead of 203). One asked for already is waited for.
    struct iovec into = {header, sizeof header};
    if (!wait) got = ::preadv2(fd, &into, 1, 0, RWF_NOWAIT);
    if (!wait && got < 0 && errno == EAGAIN) {
        ::posix_fadvise(fd, 0, sizeof header, POSIX_FADV_WILLNEED);
        if (!owned) fd = -1;
        return Header::later;
    }
    // Where the call cannot be made, the header is read as it is elsewhere.
    if (!wait && got < 0 && errno != EOPNOTSUPP && errno != EINVAL && errno != ENOSYS) got = -2;
#else
    (void)wait;
#endif
    if (got == -1) got = ::pread(fd, header, sizeof header, 0);
    BitmapFormat format;
    const bool counted =
        got >= 0 && parse_bitmap_header(header, static_cast<std::size_t>(got), UINT64_MAX, format).ok();
    if (!owned || !counted) {
        if (owned) ::close(fd);
        fd = -1;
    }
    if (!counted) return Header::absent;
    bytes = std::uint64_t{kBytesPerPixel} * format.width * format.height;
    return Header::counted;
#else
    // Room is set aside on Linux only.
    (void)path;
    (void)fd;
    (void)wait;
    (void)owned;
    bytes = 0;
    return Header::absent;
#endif
}

void PicturesAhead::hold(unsigned index, int fd, bool asked)
{
#ifdef __linux__
    if (may_hold_ < 0) {
        struct rlimit limit;
        may_hold_ = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= 1024;
    }
    Held& slot = held_[index % held_.size()];
    if (slot.fd >= 0) ::close(slot.fd);
    // One asked for is held in any case, for the call that counts it.
    const bool kept = may_hold_ || asked;
    slot = {index, kept ? fd : -1, asked};
    if (!kept) ::close(fd);
#else
    (void)index;
    (void)fd;
    (void)asked;
#endif
}

int PicturesAhead::take(unsigned index)
{
    Held& slot = held_[index % held_.size()];
    if (slot.fd < 0 || slot.index != index) return -1;
    const int fd = slot.fd;
    slot.fd = -1;
    return fd;
}

PicturesAhead::~PicturesAhead()
{
#ifdef __linux__
    for (const Held& slot : held_)
        if (slot.fd >= 0) ::close(slot.fd);
#endif
}

}  // namespace bmp565
