/* The pair bmp565 made from examples/, in the firmware's flash: a pad byte,
 * TABLE.BIN, two pad bytes, BMPDATA.BIN (see exercise.h), then both sizes.
 * On an AVR, in program memory. */
#ifdef __AVR__
    .section .progmem.pair, "a"
#else
    .section .rodata.pair, "a"
#endif
    .global pair_flash
    .global pair_sizes
pair_flash:
    .byte 0x42
pair_table:
    .incbin TABLE_PATH
pair_table_end:
    .byte 0x42, 0x42
pair_pixels:
    .incbin PIXELS_PATH
pair_pixels_end:
    .balign 4
pair_sizes:
    .4byte pair_table_end - pair_table
    .4byte pair_pixels_end - pair_pixels
