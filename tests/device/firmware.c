/* The target test's firmware for QEMU's mps2-an385: starts the C run time
 * by hand (vector table, .data, .bss), runs the exercise and reports through
 * semihosting (newlib's rdimon), whose exit ends QEMU. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "exercise.h"

extern const uint8_t pair_flash[];
extern const uint32_t pair_sizes[2];
extern uint32_t __data_start[], __data_end[], __data_load[], __bss_start[], __bss_end[], __stack_top[];
extern void initialise_monitor_handles(void);

/* No constructors or destructors: the C run time's hooks for them are empty. */
void _init(void);
void _fini(void);
void _init(void) {}
void _fini(void) {}

static uint16_t framebuffer[EXERCISE_STRIDE * EXERCISE_HEIGHT];

int main(void)
{
    initialise_monitor_handles();
    return exercise(pair_flash, pair_sizes[0], pair_sizes[1], framebuffer) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

void reset_handler(void)
{
    memcpy(__data_start, __data_load, (size_t)((char*)__data_end - (char*)__data_start));
    memset(__bss_start, 0, (size_t)((char*)__bss_end - (char*)__bss_start));
    exit(main());
}

/* A fault ends the run with a message instead of hanging QEMU. */
static void fault_handler(void)
{
    fputs("fault\n", stdout);
    exit(EXIT_FAILURE);
}

typedef void (*vector)(void);
__attribute__((section(".vectors"), used)) static const vector vectors[16] = {
    (vector)(uintptr_t)__stack_top,
    reset_handler,
    fault_handler,
    fault_handler,
    fault_handler,
    fault_handler,
    fault_handler,
};
