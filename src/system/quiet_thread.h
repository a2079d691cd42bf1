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
// Ctrl-C and SIGTERM reach the thread that looks at them. SIGALRM is left
// open so that a call of this thread's can be interrupted on purpose
// (pthread_kill); the run's own alarm, sent to the process, goes to its
// main thread, which does not block it. Throws what std::thread throws when
// there can be no thread.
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
