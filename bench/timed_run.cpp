// Runs a command and prints what it cost, on one line: wall time, user and
// system processor time (all in microseconds), peak resident memory (KiB)
// and minor page faults. Its output and errors go to /dev/null; the
// benchmark (bench/run.sh) times every run through it.
//   bmp565_timed COMMAND [ARGUMENTS...]
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
long long microseconds(const timeval& t)
{
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bmp565_timed COMMAND [ARGUMENTS...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child) return 2;
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::printf("%lld %lld %lld %ld %ld\n", static_cast<long long>(wall.count()), microseconds(usage.ru_utime),
                microseconds(usage.ru_stime), usage.ru_maxrss, usage.ru_minflt);
    return WIFEXITED(status) && WEXITSTATUS(status) == 127 ? 2 : 0;
}
