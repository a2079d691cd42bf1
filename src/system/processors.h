// The processors a thread may run on, and moving a thread between them.
#pragma once

namespace bmp565 {

// The processors this process may run on: its affinity (taskset, a
// cpuset), where the system tells it, else all the machine has.
unsigned usable_processors();

// The processor the calling thread runs on, or -1 where the system does
// not tell.
int current_processor();

// Moves the calling thread to another of the processors it may run on when
// it runs on `processor` (as current_processor() gave it), and leaves it
// free to run anywhere again after. For a new thread, which starts on its
// creator's processor. Returns the processor it was moved to, or -1 when
// it was not moved.
int move_off_processor(int processor);

}  // namespace bmp565
