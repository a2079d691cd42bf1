/* The target tests' operations on the host: the same exercise over the same
 * pair, read from the files and laid out as in the firmware's flash. Built
 * for the host, and static for a big-endian machine under QEMU's user mode.
 * usage: host_exercise TABLE.BIN BMPDATA.BIN */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "exercise.h"

static uint8_t* flash;

static void copy_flash(void* into, uint32_t position, uint32_t length)
{
    memcpy(into, flash + position, length);
}

static long file_size(FILE* file)
{
    long size;
    if (fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) < 0 || fseek(file, 0, SEEK_SET) != 0) return -1;
    return size;
}

int main(int argc, char** argv)
{
    static uint16_t framebuffer[EXERCISE_STRIDE * EXERCISE_HEIGHT];
    FILE *table, *pixels;
    long table_size, pixels_size;
    int failures;

    if (argc != 3) {
        fprintf(stderr, "usage: host_exercise TABLE.BIN BMPDATA.BIN\n");
        return 2;
    }
    table = fopen(argv[1], "rb");
    pixels = fopen(argv[2], "rb");
    if (table == NULL || pixels == NULL || (table_size = file_size(table)) < 0 ||
        (pixels_size = file_size(pixels)) < 0) {
        fprintf(stderr, "host_exercise: cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    flash = (uint8_t*)malloc(EXERCISE_PIXELS_AT((size_t)table_size) + (size_t)pixels_size);
    if (flash == NULL || fread(flash + EXERCISE_TABLE_AT, 1, (size_t)table_size, table) != (size_t)table_size ||
        fread(flash + EXERCISE_PIXELS_AT((size_t)table_size), 1, (size_t)pixels_size, pixels) != (size_t)pixels_size) {
        fprintf(stderr, "host_exercise: cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    fclose(table);
    fclose(pixels);
    failures = exercise(flash, copy_flash, (uint32_t)table_size, (uint32_t)pixels_size, framebuffer);
    free(flash);
    return failures == 0 ? 0 : 1;
}
