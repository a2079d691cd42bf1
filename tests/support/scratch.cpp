#include "scratch.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "system/native_path.h"
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#include <sys/stat.h>
#endif

namespace bmp565::testkit {

namespace fs = std::filesystem;

ScratchDir::ScratchDir()
{
    std::random_device seed;
    std::mt19937_64 random(seed() ^
                           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("bmp565-test-" + std::to_string(random() % 1000000000));
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

std::string quoted(const std::string& s)
{
#ifdef _WIN32
    return "\"" + s + "\"";
#else
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
#endif
}

}  // namespace

ProcessResult run_program(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                          const std::vector<std::string>& env, const std::string& stdout_to, int time_limit)
{
    // The program's output is caught in a folder of this process's own: a
    // test may run a program in its scratch folder's root, whose parent is
    // shared with every other test.
    static const ScratchDir captures;
    const fs::path out = captures.path() / "stdout.bin";
    const fs::path err = captures.path() / "stderr.bin";
    std::string command;
#ifdef _WIN32
    // cmd.exe strips one pair of quotes around the whole line.
    command = "\"cd /d " + quoted(utf8_name(cwd)) + " && ";
    (void)time_limit;
    for (const std::string& setting : env) command += "set " + quoted(setting) + " && ";
    command += quoted(program);
#else
    command = "cd " + quoted(utf8_name(cwd)) + " && exec timeout -k 10 " + std::to_string(time_limit) + " env";
    for (const std::string& setting : env) command += " " + quoted(setting);
    command += " " + quoted(program);
#endif
    for (const std::string& arg : args) command += " " + quoted(arg);
    fs::remove(out);
    command += (stdout_to.empty() ? " >" + quoted(utf8_name(out)) : " " + stdout_to) + " 2>" + quoted(utf8_name(err));
#ifdef _WIN32
    command += "\"";
    // cmd answers 9009 when it could not start the program at all, and
    // _wsystem() -1 when cmd itself could not be started: Wine does either
    // now and then on a loaded machine (each seen once in many runs of the
    // suite under load). Neither program ever exits with them, so such a
    // start is tried again, and a program that is really missing still
    // fails.
    const auto not_started = [](int status) { return status == 9009 || status == -1; };
    int raw = _wsystem(widen(command).c_str());  // names outside the ANSI code page pass
    for (int tries = 1; not_started(raw) && tries < 3; ++tries) raw = _wsystem(widen(command).c_str());
#else
    const int raw = std::system(command.c_str());
#endif
    ProcessResult result;
#ifdef _WIN32
    result.status = raw;
#else
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
    result.out = read_text(out);
    result.err = read_text(err);
    return result;
}

#ifndef _WIN32
int start_program(const char* program, const std::string& cwd, int out_fd, const std::string& err_path,
                  int close_in_child)
{
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out = out_fd >= 0 ? out_fd : ::open("/dev/null", O_WRONLY);
    if (err < 0 || out < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    if (close_in_child >= 0) ::close(close_in_child);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
}

bool wait_or_kill(int pid, int& status, int seconds)
{
    status = 0;
    for (int tries = 0; tries < 100 * seconds; ++tries) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) return true;
        if (ended < 0) return false;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}
#endif

#ifdef __linux__
bool drop_from_memory(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool dropped = ::fstat(fd, &st) == 0 && st.st_size > 0 && ::fdatasync(fd) == 0 &&
                   ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    if (dropped) {
        // Asked without reading it: a read that must not wait starts one.
        const long page = ::sysconf(_SC_PAGESIZE);
        const off_t last = (st.st_size - 1) / page * page;
        void* const mapped = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ, MAP_SHARED, fd, last);
        unsigned char resident = 1;
        dropped = mapped != MAP_FAILED && ::mincore(mapped, static_cast<std::size_t>(page), &resident) == 0 &&
                  (resident & 1) == 0;
        if (mapped != MAP_FAILED) ::munmap(mapped, static_cast<std::size_t>(page));
    }
    ::close(fd);
    return dropped;
}
#endif

}  // namespace bmp565::testkit
