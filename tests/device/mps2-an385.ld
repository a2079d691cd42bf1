/* The test firmware on QEMU's mps2-an385 (Cortex-M3): code and the pair in
 * the 4 MiB at 0, data, heap and stack in the 4 MiB at 0x20000000. */
MEMORY
{
  FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 4M
  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 4M
}
INCLUDE firmware_sections.ld
