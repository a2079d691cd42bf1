// Test shim, preloaded into the converter: once the process has read from
// a file (its first fread, which is a source's), every malloc of
// BMP565_FAIL_MALLOC_FROM bytes or more fails, as it would in a process
// short of memory. A run must take everything large it needs before it
// reads a source, or fail cleanly. Not for sanitizer builds, whose
// allocator this bypasses.

// The fortified headers of a hardened build define fread() inline
// themselves; this shim defines the library's own.
#undef _FORTIFY_SOURCE

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

// 0 until the first fread: the environment is read then, never from
// inside an early malloc.
std::atomic<long> fail_from{0};

}  // namespace

extern "C" void* malloc(std::size_t size)
{
    const long from = fail_from.load(std::memory_order_relaxed);
    if (from > 0 && size >= static_cast<std::size_t>(from)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

extern "C" std::size_t fread(void* buffer, std::size_t size, std::size_t count, std::FILE* file)
{
    using Fread = std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*);
    static const auto next = reinterpret_cast<Fread>(dlsym(RTLD_NEXT, "fread"));
    if (fail_from.load(std::memory_order_relaxed) == 0) {
        const char* value = std::getenv("BMP565_FAIL_MALLOC_FROM");
        fail_from = value != nullptr ? std::atol(value) : -1;
    }
    return next(buffer, size, count, file);
}
