#include "run/pictures_ahead.h"

#include <cstdint>
#include <cstdio>

#include "bmp_reader/bitmap_header.h"
#include "format/device_files.h"
#include "run/working_paths.h"

#ifdef __linux__
#include <fcntl.h>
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
        bool found = pixel_bytes(path, bytes_[next_]);
        if (!found && variants.was_read() && variants.count(next_) == 1) {
            std::snprintf(path, sizeof path, "%s" BMP565_DIR_SEP "%s", folder.c_str(), variants.name(next_));
            found = pixel_bytes(path, bytes_[next_]);
        }
        if (!found) {
            ended_ = true;
            break;
        }
        sum += bytes_[next_++];
    }
    return sum;
}

bool PicturesAhead::pixel_bytes(const char* path, std::uint64_t& bytes)
{
#ifdef __linux__
    // Plain calls, three a picture: a stream would allocate for every one.
    // Anything but a regular file fails the read (a FIFO, a folder) or holds
    // no BMP header (a device); a file shorter than its headers say is
    // counted, and then refused when its turn comes, which ends the run.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint8_t header[kBitmapHeaderBytes];
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    BitmapFormat format;
    if (got < 0 || !parse_bitmap_header(header, static_cast<std::size_t>(got), UINT64_MAX, format).ok()) return false;
    bytes = std::uint64_t{kBytesPerPixel} * format.width * format.height;
    return true;
#else
    // Room is set aside on Linux only.
    (void)path;
    bytes = 0;
    return false;
#endif
}

}  // namespace bmp565
