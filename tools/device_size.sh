#!/usr/bin/env bash
# Code size of the device library on every kind of core its tests run on
# (-Os, a section per function): .text of open, look-up, draw and stream
# together; of the colour key's draw and run stream and the pack check; of the
# whole library with the CRC-32 and the status texts; and its read-only data
# (the status texts and the CRC-32 table; on AVR they are in .data, copied to
# RAM). Fails when the first figure is 1.75 KiB or more on Cortex-M0+: it was
# 1472 bytes before every look-up checked its entry again, the table was read
# through volatile bytes and the arguments were all checked, 1634 after.
#   tools/device_size.sh          all the cores whose compilers are installed
#                                 (Cortex-M0+ is required)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
warnings=(-std=c99 -Wall -Wextra -Wpedantic -Wconversion -Wcast-align -Werror -ffunction-sections -fdata-sections)
# name, compiler, size tool, flags
targets=(
  "cortex-m0plus|arm-none-eabi-gcc|arm-none-eabi-size|-mcpu=cortex-m0plus -mthumb"
  "cortex-m0|arm-none-eabi-gcc|arm-none-eabi-size|-mcpu=cortex-m0 -mthumb"
  "cortex-m3|arm-none-eabi-gcc|arm-none-eabi-size|-mcpu=cortex-m3 -mthumb -mno-unaligned-access"
  "cortex-m4|arm-none-eabi-gcc|arm-none-eabi-size|-mcpu=cortex-m4 -mthumb -mno-unaligned-access"
  "avr (atmega328p)|avr-gcc|avr-size|-mmcu=atmega328p"
  "powerpc (big-endian)|powerpc-linux-gnu-gcc|powerpc-linux-gnu-size|"
)
arm-none-eabi-gcc --version | head -n 1
for target in "${targets[@]}"; do
  IFS='|' read -r name cc size flags <<<"$target"
  if ! command -v "$cc" >/dev/null 2>&1; then
    [ "$name" != cortex-m0plus ] || { echo "$cc is missing" >&2; exit 1; }
    echo "$name: $cc not installed"
    continue
  fi
  # shellcheck disable=SC2086 # the flags are words
  "$cc" $flags -Os "${warnings[@]}" -c device/bmp565_device.c -o "$out/lib.o"
  "$size" -A "$out/lib.o" | awk -v name="$name" '
    $1 ~ /^\.text/ { all += $2
                     if ($1 ~ /keyed|runs|check_pack/) extra += $2
                     else if ($1 !~ /crc32|status_text/) core += $2 }
    $1 ~ /^\.rodata/ || (name ~ /^avr/ && $1 ~ /^\.data/) { rodata += $2 }
    END { printf "%s: .text %d bytes for open, look-up, draw and stream; %d for the keyed draw, the run stream " \
                 "and the pack check; %d in all, with the CRC-32 and the status texts; %d bytes of read-only data\n",
                 name, core, extra, all, rodata
          if (name == "cortex-m0plus" && core >= 1792) { print "over 1.75 KiB on Cortex-M0+" > "/dev/stderr"; exit 1 } }'
done
