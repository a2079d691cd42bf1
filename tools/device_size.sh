#!/usr/bin/env bash
# Code size of the device library on Cortex-M0+ and Cortex-M4 (arm-none-eabi-gcc
# -Os, Thumb): .text of open, look-up, draw and stream together, then of the
# whole library with the CRC-32, and its read-only data (the status texts and
# the CRC-32 table). Fails when the first figure is 1.5 KiB or more on
# Cortex-M0+.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
arm-none-eabi-gcc --version | head -n 1
for cpu in cortex-m0plus cortex-m4; do
  arm-none-eabi-gcc -mcpu="$cpu" -mthumb -Os -std=c99 -Wall -Wextra -Wpedantic -Wconversion -Wcast-align -Werror \
    -ffunction-sections -fdata-sections -c device/bmp565_device.c -o "$out/$cpu.o"
  arm-none-eabi-size "$out/$cpu.o"
  arm-none-eabi-size -A "$out/$cpu.o" | awk -v cpu="$cpu" '
    $1 ~ /^\.text/ { all += $2; if ($1 !~ /crc32|status_text/) core += $2 }
    $1 ~ /^\.rodata/ { rodata += $2 }
    END { printf "%s: .text %d bytes for open, look-up, draw and stream; %d with the CRC-32 and the status texts, " \
                 "and %d bytes of .rodata\n", cpu, core, all, rodata
         if (cpu == "cortex-m0plus" && core >= 1536) { print "over 1.5 KiB on Cortex-M0+" > "/dev/stderr"; exit 1 } }'
done
