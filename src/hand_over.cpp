/*
 * Counts the processors this process may run on, from its affinity mask where the system gives
 * one, else from the standard library, whose count may be 0.
 */
#include "hand_over.h"

#include "windows_api.h"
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
        // Each step clears the lowest set bit: 1011 takes three.
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
#endif
    return std::thread::hardware_concurrency();
}

}  // namespace bmp565
