// Test shim, preloaded into the converter: the Nth call of fread in the
// process (N from BMP565_FAIL_FREAD) fails as an I/O error would, so that a
// test can make a source fail halfway through its pixels.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

extern "C" std::size_t fread(void* buffer, std::size_t size, std::size_t count, std::FILE* file)
{
    using Fread = std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*);
    static const auto real = reinterpret_cast<Fread>(dlsym(RTLD_NEXT, "fread"));
    static const long fail_at = std::getenv("BMP565_FAIL_FREAD") ? std::atol(std::getenv("BMP565_FAIL_FREAD")) : 0;
    static long calls = 0;
    if (++calls == fail_at) {
        errno = EIO;
        return 0;
    }
    return real(buffer, size, count, file);
}
