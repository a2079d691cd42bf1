/* The test firmware on QEMU's microbit (nRF51822, a Cortex-M0): code and the
 * pair in the 256 KiB of flash at 0, data, heap and stack in the 16 KiB of
 * RAM at 0x20000000. */
MEMORY
{
  FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 256K
  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 16K
}
INCLUDE firmware_sections.ld
