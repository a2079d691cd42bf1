// Scratch working directories and running the built converter in them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace bmp565::testkit {

// Console line end of the platform the program runs on.
#ifdef _WIN32
constexpr const char* kEol = "\r\n";
#else
constexpr const char* kEol = "\n";
#endif

struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
};

// A fresh folder under the system's temporary folder, removed on destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs `program` with `args` in `cwd`, capturing both output streams
// byte for byte (captures go to files beside `cwd`). `env` adds NAME=VALUE
// settings to its environment; `stdout_to`, when given, is the shell's
// redirection of standard output instead of the capture (">&-" closes it).
// Where the shell has `timeout` (not under Windows), a run that takes longer
// than `time_limit` seconds is killed and its status is 124: a hang fails
// the test instead of blocking it. A run that could wait for ever when the
// program is wrong (a stop it misses, an output that blocks) is given
// kHangLimit, so that it fails in seconds.
constexpr int kRunTimeLimit = 45;
constexpr int kHangLimit = 5;
ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd, const std::vector<std::string>& env = {},
                          const std::string& stdout_to = "", int time_limit = kRunTimeLimit);

std::string read_text(const std::filesystem::path& path);

// Console lines as the program prints them, each with the platform's end.
inline std::string lines(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string& line : parts) out += line + kEol;
    return out;
}

#ifndef _WIN32
// Waits up to `seconds` for the child `pid` to end and gives its wait
// status; a child still there then is killed, and false returned: a test's
// own watchdog, so that a run that never ends fails in seconds.
bool wait_or_kill(int pid, int& status, int seconds);

// Starts `program` in `cwd` without waiting for it: standard output on
// `out_fd` (-1: /dev/null), standard error into the file `err_path`, and
// `close_in_child` (a pipe's other end, or -1) closed in the child. Returns
// its pid, or -1 when it could not be forked.
int start_program(const char* program, const std::string& cwd, int out_fd, const std::string& err_path,
                  int close_in_child = -1);
#endif

#ifdef __linux__
// Has the system drop the file `path` from its memory, as if the machine had
// just started: true once its last byte must come from the disk again;
// false where the file system keeps its files in memory (tmpfs).
bool drop_from_memory(const std::filesystem::path& path);
#endif

}  // namespace bmp565::testkit
