// Test shim, preloaded into the converter: makes one call of fread, fwrite
// or fclose fail as an I/O error would, so that a test can make a source
// fail halfway through its pixels, or an output fail at a write or at its
// close. BMP565_FAIL_FREAD=N fails the Nth fread of the process,
// BMP565_FAIL_FWRITE=NAME:N the Nth fwrite to the file named NAME (the pixel
// data is written from a thread of its own, so the order of writes to two
// files is not fixed, but each file's is), BMP565_FAIL_FCLOSE=N the Nth
// fclose of a file open for writing (which is still closed).
// BMP565_SIGNAL_FREAD=N:S raises signal S in the reading thread just before
// the Nth fread, which then goes ahead: a Ctrl-C at an exact point.
// BMP565_FAIL_FTRUNCATE=N fails the Nth ftruncate of the process.
// BMP565_FWRITE_LOG=PATH appends "NAME BYTES" to PATH for every fwrite, and
// BMP565_FWRITE_DELAY_MS=MS makes each fwrite take MS milliseconds longer:
// a slow disk.

// The fortified headers of a hardened build define fread() inline
// themselves; this shim defines the library's own.
#undef _FORTIFY_SOURCE

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

long setting(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::atol(value) : 0;
}

template <class Function>
Function real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The last part of the name a stream's file was opened under.
std::string file_name(std::FILE* file)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fileno(file));
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return "";
    const std::string path(target, static_cast<std::size_t>(n));
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

extern "C" std::size_t fread(void* buffer, std::size_t size, std::size_t count, std::FILE* file)
{
    using Fread = std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*);
    static const auto next = real<Fread>("fread");
    static const long fail_at = setting("BMP565_FAIL_FREAD");
    static const long signal_at = setting("BMP565_SIGNAL_FREAD");
    static long calls = 0;
    ++calls;
    if (calls == signal_at) {
        const char* colon = std::strchr(std::getenv("BMP565_SIGNAL_FREAD"), ':');
        std::raise(colon != nullptr ? std::atoi(colon + 1) : SIGINT);
    }
    if (calls == fail_at) {
        errno = EIO;
        return 0;
    }
    return next(buffer, size, count, file);
}

extern "C" std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, std::FILE* file)
{
    using Fwrite = std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*);
    static const auto next = real<Fwrite>("fwrite");
    static const char* const fail = std::getenv("BMP565_FAIL_FWRITE");
    static const char* const colon = fail != nullptr ? std::strchr(fail, ':') : nullptr;
    static const std::string fail_name = colon != nullptr ? std::string(fail, colon) : "";
    static const long fail_at = colon != nullptr ? std::atol(colon + 1) : 0;
    static std::atomic<long> calls{0};
    static const char* const log = std::getenv("BMP565_FWRITE_LOG");
    static const long delay_ms = setting("BMP565_FWRITE_DELAY_MS");
    if (log != nullptr) {
        const std::string line = file_name(file) + " " + std::to_string(size * count) + "\n";
        const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const ssize_t logged = ::write(fd, line.data(), line.size());
            static_cast<void>(logged);
            ::close(fd);
        }
    }
    if (delay_ms > 0) {
        // As a disk's write, not cut short by a signal.
        timespec left{delay_ms / 1000, (delay_ms % 1000) * 1000000};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    if (fail_at > 0 && file_name(file) == fail_name && ++calls == fail_at) {
        errno = EIO;
        return 0;
    }
    return next(buffer, size, count, file);
}

namespace {

template <class Offset>
int failing_ftruncate(const char* name, int fd, Offset length)
{
    using Ftruncate = int (*)(int, Offset);
    static const long fail_at = setting("BMP565_FAIL_FTRUNCATE");
    static std::atomic<long> calls{0};
    if (++calls == fail_at) {
        errno = EIO;
        return -1;
    }
    return real<Ftruncate>(name)(fd, length);
}

}  // namespace

extern "C" int ftruncate(int fd, off_t length)
{
    return failing_ftruncate("ftruncate", fd, length);
}

extern "C" int ftruncate64(int fd, off64_t length)
{
    return failing_ftruncate("ftruncate64", fd, length);
}

extern "C" int fclose(std::FILE* file)
{
    using Fclose = int (*)(std::FILE*);
    static const auto next = real<Fclose>("fclose");
    static const long fail_at = setting("BMP565_FAIL_FCLOSE");
    static long calls = 0;
    const int mode = fcntl(fileno(file), F_GETFL);
    const bool writing = mode != -1 && (mode & O_ACCMODE) != O_RDONLY;
    const int result = next(file);
    if (writing && ++calls == fail_at) {
        errno = EIO;
        return EOF;
    }
    return result;
}
