/* The operations the target test runs, the same C code on the emulated
 * Cortex-M and on the host: both print one line per result, and the test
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
 * EXERCISE_STRIDE. */
#define EXERCISE_WIDTH 200u
#define EXERCISE_HEIGHT 150u
#define EXERCISE_STRIDE 203u

/* Runs every operation and prints its lines; returns the number of
 * operations whose status was an error. */
int exercise(const uint8_t* flash, uint32_t table_size, uint32_t pixels_size, uint16_t* framebuffer);

#ifdef __cplusplus
}
#endif

#endif
