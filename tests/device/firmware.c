/* The target tests' firmware for QEMU's Cortex-M boards (mps2-an385, a
 * Cortex-M3; microbit, a Cortex-M0): starts the C run time by hand (vector
 * table, .data, .bss), makes every unaligned load fault, runs the exercise
 * and reports through semihosting (newlib's rdimon), whose exit ends QEMU. */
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

/* Byte by byte: the C library's memcpy makes unaligned loads from an odd
 * address on a Cortex-M3, which fault with the trap set. */
static void copy_flash(void* into, uint32_t position, uint32_t length)
{
    const volatile uint8_t* from = pair_flash + position;
    uint8_t* to = (uint8_t*)into;
    while (length-- > 0) *to++ = *from++;
}

int main(void)
{
    initialise_monitor_handles();
    return exercise(pair_flash, copy_flash, pair_sizes[0], pair_sizes[1], framebuffer) == 0 ? EXIT_SUCCESS
                                                                                            : EXIT_FAILURE;
}

/* The System Control Block's Configuration and Control Register: its bit 3,
 * UNALIGN_TRP, makes an unaligned load fault on a Cortex-M3, M4 or M7, as
 * many firmware projects set it (and as XIP flash behaves); a Cortex-M0
 * always faults, and ignores the write. */
#define CCR (*(volatile uint32_t*)0xE000ED14u)
#define CCR_UNALIGN_TRP (1u << 3)

void reset_handler(void)
{
    CCR |= CCR_UNALIGN_TRP;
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
