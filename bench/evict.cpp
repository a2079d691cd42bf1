// Drops the given files' pages from the page cache (Linux), so that the
// next run reads them from the disk: `bench/run.sh --cold` calls it before
// each timed run. Dirty pages are not dropped; the script syncs first.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
            std::perror(argv[i]);
            status = 2;
        }
        if (fd >= 0) ::close(fd);
    }
    return status;
}
