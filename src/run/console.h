// The run's console: its lines on standard output, its messages on
// standard error, after the lines written so far.
//
// Either may be a pipe or terminal that another program made non-blocking
// (the flag belongs to the open file, shared with whoever holds it): a full
// one then fails a write at once (EAGAIN) instead of waiting. The C
// library drops what it could not write, so on POSIX systems the run
// writes through its own buffer and waits for the console to take it; a
// stop ends the wait.
#pragma once

#include <cstddef>
#include <string>

namespace bmp565 {

class Console {
public:
    // Adds text to standard output, a line at a time on a terminal. Returns
    // 0 or the errno value of a failed write (EINTR: cut short by a stop).
    int print(const char* text, std::size_t n);
    int print(const std::string& text) { return print(text.data(), text.size()); }
    // Writes what is held. Returns as print() does.
    int flush();
    // Forgets what is held: lines a stop left for a reader that does not
    // read, which the run's end does not wait for again.
    void drop();
    // A message line on standard error, after the console lines held so
    // far. A message that cannot be written is lost: there is nowhere else.
    void report(const std::string& message);

private:
#ifndef _WIN32
    char buffer_[4096];
    std::size_t used_ = 0;
    int terminal_ = -1;  // whether standard output is one, once asked
#endif
};

}  // namespace bmp565
