#include "run/console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "run/stop_signals.h"

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

namespace bmp565 {

#ifdef _WIN32

// Text mode: the C library writes the CR LF of each line end.
int Console::print(const char* text, std::size_t n)
{
    errno = 0;
    if (std::fwrite(text, 1, n, stdout) == n) return 0;
    const int error = errno != 0 ? errno : EIO;
    std::clearerr(stdout);
    return error;
}

int Console::flush()
{
    errno = 0;
    if (std::fflush(stdout) == 0) return 0;
    const int error = errno != 0 ? errno : EIO;
    std::clearerr(stdout);
    return error;
}

void Console::drop() {}

void Console::report(const std::string& message)
{
    flush();
    std::fprintf(stderr, "%s\n", message.c_str());
}

#else

namespace {

// Writes the n bytes, waiting for a console that takes them slowly or is
// non-blocking; `written` counts what it took. Returns 0, EINTR once a stop
// has come, or the errno value.
int write_all(int fd, const char* bytes, std::size_t n, std::size_t& written)
{
    written = 0;
    while (written < n) {
        const ssize_t done = ::write(fd, bytes + written, n - written);
        if (done >= 0) {
            written += static_cast<std::size_t>(done);
            continue;
        }
        if (errno == EINTR) {
            if (stop_requested()) return EINTR;
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno == EINTR && stop_requested()) return EINTR;
    }
    return 0;
}

}  // namespace

int Console::print(const char* text, std::size_t n)
{
    if (terminal_ < 0) terminal_ = ::isatty(1) ? 1 : 0;
    // Written a full buffer at a time, as the C library writes to a pipe
    // or file; a line at a time to a terminal.
    while (n > 0) {
        const std::size_t take = std::min(n, sizeof buffer_ - used_);
        std::memcpy(buffer_ + used_, text, take);
        used_ += take;
        text += take;
        n -= take;
        if (used_ == sizeof buffer_) {
            if (const int error = flush()) return error;
        }
    }
    return terminal_ == 1 ? flush() : 0;
}

int Console::flush()
{
    std::size_t written = 0;
    const int error = write_all(1, buffer_, used_, written);
    // After a failure the lines held are dropped, as the C library drops
    // them; what a stop cut short is tried once more at the run's end.
    if (error == EINTR) {
        std::memmove(buffer_, buffer_ + written, used_ - written);
        used_ -= written;
    } else {
        used_ = 0;
    }
    return error;
}

void Console::drop()
{
    used_ = 0;
}

void Console::report(const std::string& message)
{
    flush();
    const std::string line = message + "\n";
    std::size_t written = 0;
    write_all(2, line.data(), line.size(), written);
}

#endif

}  // namespace bmp565
