/* The target test's program for an 8-bit AVR (int is 16 bits) on simavr: the
 * pair in program memory (pair.S), read through memcpy_P, and copied into
 * RAM for the memory-mapped half (an AVR's flash is not in the data address
 * space); the results go out of USART0, which simavr prints. Sleeping with
 * interrupts off ends the simulation. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <avr/sleep.h>
#include <stdio.h>

#include "exercise.h"

extern const uint8_t pair_flash[];
extern const uint32_t pair_sizes[2];

/* The small pair with its pads, and room to spare. */
static uint8_t mapped[1024];
static uint16_t framebuffer[EXERCISE_STRIDE * EXERCISE_HEIGHT];

static void copy_flash(void* into, uint32_t position, uint32_t length)
{
    memcpy_P(into, pair_flash + position, (size_t)length);
}

static int put(char c, FILE* stream)
{
    (void)stream;
    while (!(UCSR0A & (1 << UDRE0))) continue;
    UDR0 = (uint8_t)c;
    return 0;
}

static FILE uart = FDEV_SETUP_STREAM(put, NULL, _FDEV_SETUP_WRITE);

int main(void)
{
    uint32_t table_size = pgm_read_dword(&pair_sizes[0]), pixels_size = pgm_read_dword(&pair_sizes[1]);
    uint32_t block = EXERCISE_PIXELS_AT(table_size) + pixels_size;
    UCSR0B = 1 << TXEN0;
    stdout = &uart;
    if (block > sizeof mapped) {
        printf("the pair takes %lu bytes, more than %u\n", (unsigned long)block, (unsigned)sizeof mapped);
    } else {
        memcpy_P(mapped, pair_flash, (size_t)block);
        exercise(mapped, copy_flash, table_size, pixels_size, framebuffer);
    }
    SMCR = (uint8_t)(1 << SM1 | 1 << SE); /* power-down, enabled */
    cli();
    sleep_cpu();
    return 0;
}
