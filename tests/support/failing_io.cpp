// Test shim, preloaded into the converter: makes one call of pread, fwrite
// or fclose fail as an I/O error would, so that a test can make a source
// fail halfway through its pixels, or an output fail at a write or at its
// close. Calls are counted per file, by the last part of its name: the
// pixel data is written from a thread of its own, and the next source read
// on another, so the order of calls on two files is not fixed, but each
// file's is. BMP565_FAIL_READ=NAME:N[:K] fails the Nth pread of the source
// NAME, and the K - 1 after it, BMP565_FAIL_FWRITE=NAME:N the Nth fwrite to
// the file NAME, BMP565_FAIL_FCLOSE=N the Nth fclose of a file open for
// writing (which is still closed).
// BMP565_SIGNAL_READ=NAME:N:S raises signal S in the reading thread just
// before the Nth pread of NAME, which then goes ahead: a Ctrl-C at an exact
// point.
// BMP565_FAIL_FTRUNCATE=N fails the Nth ftruncate of the process.
// BMP565_FWRITE_LOG=PATH appends "NAME BYTES AT" to PATH for every fwrite
// (AT: where in the file it begins, -1 on a pipe), and
// BMP565_FWRITE_DELAY_MS=MS makes each fwrite take MS milliseconds longer:
// a slow disk.

// The fortified headers of a hardened build define some calls inline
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

// The last part of the name a descriptor's file was opened under.
std::string file_name(int fd)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return "";
    const std::string path(target, static_cast<std::size_t>(n));
    return path.substr(path.rfind('/') + 1);
}

std::string file_name(std::FILE* file)
{
    return file_name(fileno(file));
}

// "NAME:N[:M]": the name, N and M (`absent` when not given).
struct Point {
    std::string name;
    long at = 0;
    long third = 0;
};

Point point(const char* setting, long absent)
{
    const char* value = std::getenv(setting);
    Point p;
    p.third = absent;
    const char* colon = value != nullptr ? std::strchr(value, ':') : nullptr;
    if (colon == nullptr) return p;
    p.name.assign(value, colon);
    char* end = nullptr;
    p.at = std::strtol(colon + 1, &end, 10);
    if (*end == ':') p.third = std::atol(end + 1);
    return p;
}

}  // namespace

namespace {

// The count of calls is shared by both names: a build reads through one.
std::atomic<long> fail_calls{0}, signal_calls{0};

template <class Offset>
ssize_t failing_pread(const char* real_name, int fd, void* buffer, std::size_t count, Offset offset)
{
    using Pread = ssize_t (*)(int, void*, std::size_t, Offset);
    static const Point fail = point("BMP565_FAIL_READ", 1);
    static const Point signal = point("BMP565_SIGNAL_READ", SIGINT);
    if (!fail.name.empty() || !signal.name.empty()) {
        const std::string name = file_name(fd);
        if (name == signal.name && ++signal_calls == signal.at) std::raise(static_cast<int>(signal.third));
        if (name == fail.name) {
            const long call = ++fail_calls;
            if (call >= fail.at && call < fail.at + fail.third) {
                errno = EIO;
                return -1;
            }
        }
    }
    return real<Pread>(real_name)(fd, buffer, count, offset);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset)
{
    return failing_pread("pread", fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, std::size_t count, off64_t offset)
{
    return failing_pread("pread64", fd, buffer, count, offset);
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
        const std::string line = file_name(file) + " " + std::to_string(size * count) + " " +
                                 std::to_string(static_cast<long long>(ftello(file))) + "\n";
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
