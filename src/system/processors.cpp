#include "system/processors.h"

#include <thread>

#include "system/windows_api.h"
#ifndef _WIN32
#include <sched.h>
#endif

namespace bmp565 {

unsigned usable_processors()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#elif defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
#endif
    return std::thread::hardware_concurrency();
}

int current_processor()
{
#if defined(__linux__)
    return sched_getcpu();
#else
    return -1;
#endif
}

int move_off_processor(int processor)
{
#if defined(__linux__)
    if (processor < 0 || processor >= CPU_SETSIZE || sched_getcpu() != processor) return -1;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
    cpu_set_t others = allowed;
    CPU_CLR(processor, &others);
    if (CPU_COUNT(&others) == 0) return -1;
    // Leaving `processor` out moves the thread at once; the whole set is
    // given back straight after, and the thread stays where it now is.
    if (sched_setaffinity(0, sizeof others, &others) != 0) return -1;
    const int moved_to = sched_getcpu();
    sched_setaffinity(0, sizeof allowed, &allowed);
    return moved_to;
#else
    // Windows gives each new thread of a process an ideal processor of its
    // own in turn: it does not start where its creator runs.
    (void)processor;
    return -1;
#endif
}

}  // namespace bmp565
