// A thread that the run's signals leave alone.
#pragma once

#include <thread>
#include <utility>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

namespace bmp565 {

// Starts `body` on a thread that takes no signal but SIGALRM (POSIX):
// Ctrl-C, SIGTERM and the run's own alarm reach the thread that looks at
// them, and SIGALRM is left to interrupt a call of this one's on purpose.
// Throws what std::thread throws when there can be no thread.
template <class Body>
std::thread start_quiet_thread(Body&& body)
{
#ifndef _WIN32
    sigset_t blocked, previous;
    sigfillset(&blocked);
    sigdelset(&blocked, SIGALRM);
    pthread_sigmask(SIG_SETMASK, &blocked, &previous);
    try {
        std::thread thread(std::forward<Body>(body));
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return thread;
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
#else
    return std::thread(std::forward<Body>(body));
#endif
}

}  // namespace bmp565
