#include "run/pictures_ahead.h"

#include <cstdint>
#include <cstdio>

#include "bmp_reader/bitmap_header.h"
#include "format/device_files.h"
#include "run/working_paths.h"

#ifdef __linux__
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace bmp565 {

std::uint64_t PicturesAhead::bytes_from(unsigned first, std::uint64_t enough, const std::string& folder,
                                        const CaseVariants& variants)
{
    if (next_ < first) next_ = first;
    std::uint64_t sum = 0;
    for (unsigned k = first; k < next_; ++k) sum += bytes_[k];
    char path[1200];
    while (!ended_ && sum < enough && next_ <= kLastIndex) {
        std::snprintf(path, sizeof path, "%s" BMP565_DIR_SEP "%03u.bmp", folder.c_str(), next_);
        int fd = -1;
        bool found = pixel_bytes(path, bytes_[next_], fd);
        if (found) {
            hold(next_, fd);
        } else if (variants.was_read() && variants.count(next_) == 1) {
            // Read ahead under its numbered name only: this one is not.
            std::snprintf(path, sizeof path, "%s" BMP565_DIR_SEP "%s", folder.c_str(), variants.name(next_));
            found = pixel_bytes(path, bytes_[next_], fd);
#ifdef __linux__
            if (fd >= 0) ::close(fd);
#endif
        }
        if (!found) {
            ended_ = true;
            break;
        }
        sum += bytes_[next_++];
    }
    return sum;
}

bool PicturesAhead::pixel_bytes(const char* path, std::uint64_t& bytes, int& fd)
{
    fd = -1;
#ifdef __linux__
    // Plain calls, two a picture, the descriptor kept for the read ahead: a
    // stream would allocate for every one. Anything but a regular file
    // fails the read (a FIFO, a folder) or holds no BMP header (a device),
    // and is closed; the read ahead refuses a device all the same. A file
    // shorter than its headers say is counted, and then refused when its
    // turn comes, which ends the run.
    const int opened = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return false;
    std::uint8_t header[kBitmapHeaderBytes];
    const ssize_t got = ::pread(opened, header, sizeof header, 0);
    BitmapFormat format;
    if (got < 0 || !parse_bitmap_header(header, static_cast<std::size_t>(got), UINT64_MAX, format).ok()) {
        ::close(opened);
        return false;
    }
    fd = opened;
    bytes = std::uint64_t{kBytesPerPixel} * format.width * format.height;
    return true;
#else
    // Room is set aside on Linux only.
    (void)path;
    bytes = 0;
    return false;
#endif
}

void PicturesAhead::hold(unsigned index, int fd)
{
#ifdef __linux__
    if (may_hold_ < 0) {
        struct rlimit limit;
        may_hold_ = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= 1024;
    }
    Held& slot = held_[index % held_.size()];
    if (slot.fd >= 0) ::close(slot.fd);
    slot = {index, may_hold_ ? fd : -1};
    if (!may_hold_) ::close(fd);
#else
    (void)index;
    (void)fd;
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
