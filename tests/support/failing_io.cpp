// Test shim, preloaded into the converter: makes one call of fread, fwrite
// or fclose fail as an I/O error would, so that a test can make a source
// fail halfway through its pixels, or an output fail at a write or at its
// close. BMP565_FAIL_FREAD=N fails the Nth fread of the process,
// BMP565_FAIL_FWRITE=N the Nth fwrite, BMP565_FAIL_FCLOSE=N the Nth fclose
// of a file open for writing (which is still closed).
// BMP565_SIGNAL_FWRITE=N:S sends signal S to the process itself just before
// its Nth fwrite, which then goes ahead: a Ctrl-C at an exact point.

// The fortified headers of a hardened build define fread() inline
// themselves; this shim defines the library's own.
#undef _FORTIFY_SOURCE

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>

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

}  // namespace

extern "C" std::size_t fread(void* buffer, std::size_t size, std::size_t count, std::FILE* file)
{
    using Fread = std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*);
    static const auto next = real<Fread>("fread");
    static const long fail_at = setting("BMP565_FAIL_FREAD");
    static long calls = 0;
    if (++calls == fail_at) {
        errno = EIO;
        return 0;
    }
    return next(buffer, size, count, file);
}

extern "C" std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, std::FILE* file)
{
    using Fwrite = std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*);
    static const auto next = real<Fwrite>("fwrite");
    static const long fail_at = setting("BMP565_FAIL_FWRITE");
    static const long signal_at = setting("BMP565_SIGNAL_FWRITE");
    static long calls = 0;
    ++calls;
    if (calls == signal_at) {
        const char* colon = std::strchr(std::getenv("BMP565_SIGNAL_FWRITE"), ':');
        std::raise(colon != nullptr ? std::atoi(colon + 1) : SIGINT);
    }
    if (calls == fail_at) {
        errno = EIO;
        return 0;
    }
    return next(buffer, size, count, file);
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
