// How two threads of the run wait for each other (the run's thread and
// the pixel writer): a short spin first, then sleep.
#pragma once

#include <chrono>

#include "system/processors.h"

namespace bmp565 {

// Waking a thread that sleeps costs the waker a system call, and on a
// virtual machine far more: 50 to 80 us a wake-up was measured on one, where
// a buffer takes about 150 us to write, so that the run's thread spent 12 to
// 19 ms of an 8000 x 8000 picture waking the writer. So each side of a
// hand-over spins a little before it sleeps, where the two threads can run
// at once: a hand-over that comes soon is then an atomic store the other
// side sees at once, and sleeping is for the rest. The spin is short, and
// never gives the processor away: on a machine whose every processor was
// busy, a spin of 2 ms that yielded between rounds made each yield a wait
// for another program's time slice (1000 pictures of 480 x 272 in 257 ms
// instead of 182, an 8000 x 8000 RLE8 picture in 162 instead of 58), and
// the time it spins is processor time the rest of the machine does not get
// (cold, where every wait is a wait for the disk, most of the run's). 50 us
// did as well as 2 ms on an idle machine.
constexpr auto kSpinFor = std::chrono::microseconds(50);

// A pause in a spin: less power, and room for the other thread of a core.
inline void cpu_relax()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_ia32_pause();
#elif defined(__GNUC__) && defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Whether `ready()` became true within kSpinFor. With one processor to run
// on it looks once: spinning there would only hold up the thread waited
// for.
template <class Ready>
bool spin_until(Ready ready)
{
    static const bool worth_it = usable_processors() > 1;
    if (!worth_it) return ready();
    const auto until = std::chrono::steady_clock::now() + kSpinFor;
    do {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            cpu_relax();
        }
    } while (std::chrono::steady_clock::now() < until);
    return ready();
}

}  // namespace bmp565
