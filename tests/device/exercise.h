/* The operations the target tests run, the same C code on each emulated
 * core and on the host: both print one line per result, and the test
 * compares the two outputs.
 *
 * The pair lies in one block of "flash": a pad byte, TABLE.BIN, two pad
 * bytes, BMPDATA.BIN, so that both files start at odd addresses. */
#ifndef BMP565_EXERCISE_H
#define BMP565_EXERCISE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EXERCISE_TABLE_AT 1u
#define EXERCISE_PIXELS_AT(table_size) (EXERCISE_TABLE_AT + (table_size) + 2u)

/* Framebuffer of EXERCISE_WIDTH x EXERCISE_HEIGHT pixels, rows of
 * EXERCISE_STRIDE; a core with little RAM, and the host run it is compared
 * with, define a smaller one. Every position the exercise draws at is a
 * fraction of it. */
#ifndef EXERCISE_WIDTH
#define EXERCISE_WIDTH 200u
#define EXERCISE_HEIGHT 150u
#define EXERCISE_STRIDE 203u
#endif

/* Copies `length` bytes at `position` of the block into `into`: a memcpy
 * where the block is in the data address space, memcpy_P from AVR flash. */
typedef void (*exercise_copy_fn)(void* into, uint32_t position, uint32_t length);

/* Runs every operation, memory-mapped over `mapped` (the block in the data
 * address space) and through a read function over `copy`, and prints its
 * lines; returns the number of operations whose status was not the one
 * expected. */
int exercise(const uint8_t* mapped, exercise_copy_fn copy, uint32_t table_size, uint32_t pixels_size,
             uint16_t* framebuffer);

#ifdef __cplusplus
}
#endif

#endif
