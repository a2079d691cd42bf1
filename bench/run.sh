#!/usr/bin/env bash
# Benchmark: the converter against two I/O floors, on picture sets of every
# depth the tools write most.
#
#   bench/run.sh            1000 pictures of 480x272 at 24, 8 (palette), 8
#                           with a 200-colour palette, 16 (5-6-5 bit fields)
#                           and 32 bits; one 8000x8000 at 24 bits, at 8 bits
#                           and in RLE8
#   bench/run.sh --cold     the same with the sources dropped from the page
#                           cache before each timed run (Linux)
#   bench/run.sh --fresh    the same with the outputs of the run before
#                           removed before each timed run: no program then
#                           empties a file (on ext4 that, and the write-out
#                           it brings at close, costs each tens of ms and
#                           varies by as much between runs), so the work
#                           itself is compared
#   bench/run.sh --load     the same with every processor busy: one busy
#                           loop per processor at nice 19, for the length
#                           of the benchmark and no longer than LOAD_FOR
#                           seconds (default 1800)
#   bench/run.sh --one-cpu  every timed run held to one processor (taskset)
#   bench/run.sh --ffmpeg   ffmpeg's RGB565 output timed on each set too
#   bench/run.sh --smoke    small sets, one run each (what CI runs)
#
# The floors (bench/floor.cpp, the bound: every I/O technique the converter
# uses and none of its work; bench/floor_plain.cpp, the plain reference:
# one thread, C library calls, no room set aside). Each round runs every
# set, and on each the converter and both floors in a rotating order, so
# that a set's rounds are spread over the whole benchmark; each run after
# a sync (and
# after the outputs' removal or the sources' eviction where asked for); the
# table gives medians of wall time, the converter's ratio to each floor,
# the median of each round's ratio of the converter's run to the floor's
# (paired), the lowest and highest of those ratios (how noisy the machine
# was), the processor time (user + system) of the
# converter and of the floor, and the converter's peak memory and minor
# page faults (medians too).
#
# Environment: RUNS (rounds, default 7), BENCH_DIR (default a temporary
# folder), SETS (names of the sets to run, e.g. SETS="many big"; default
# all), PIN (processors every timed run is held to, as taskset -c takes
# them, e.g. PIN=8-13: those the machine's other work leaves most idle).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-7}
smoke= cold= fresh= load= one_cpu= with_ffmpeg=
for arg in "$@"; do
  case $arg in
    --smoke) smoke=1 ;;
    --cold) cold=1 ;;
    --fresh) fresh=1 ;;
    --load) load=1 ;;
    --one-cpu) one_cpu=1 ;;
    --ffmpeg) with_ffmpeg=1 ;;
    *) echo "usage: bench/run.sh [--smoke] [--cold] [--fresh] [--load] [--one-cpu] [--ffmpeg]" >&2; exit 2 ;;
  esac
done
# name count width height kind
sets=("many 1000 480 272 24" "many8 1000 480 272 8" "many8p200 1000 480 272 8p200" "many16 1000 480 272 16"
  "many32 1000 480 272 32" "big 1 8000 8000 24" "big8 1 8000 8000 8" "bigrle8 1 8000 8000 rle8")
if [ -n "$smoke" ]; then
  runs=1
  sets=("many 20 48 27 24" "many8 20 48 27 8" "many8p200 20 48 27 8p200" "many16 20 48 27 16" "big 1 300 200 24"
    "bigrle8 1 300 200 rle8")
fi
if [ "$(uname -s)" != Linux ]; then
  echo "bench/run.sh: needs Linux (the floor's threads and calls, wait4 for processor time)" >&2
  exit 2
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBMP565_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc 2>/dev/null || echo 2)" \
  --target bmp565 bmp565_floor bmp565_floor_plain bmp565_timed bmp565_evict make_bench_set >/dev/null
converter=$PWD/build-bench/bmp565
floor=$PWD/build-bench/bench/bmp565_floor
plain=$PWD/build-bench/bench/bmp565_floor_plain
timed=$PWD/build-bench/bench/bmp565_timed
evict=$PWD/build-bench/bench/bmp565_evict

work=${BENCH_DIR:-$(mktemp -d)}
loops=()
cleanup() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "${BENCH_DIR:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

pin=${PIN:-}
if [ -n "$one_cpu" ]; then pin=${pin%%[-,]*}; pin=${pin:-0}; fi
held=()
[ -z "$pin" ] || held=(taskset -c "$pin")

if [ -n "$load" ]; then
  load_for=${LOAD_FOR:-1800}
  for _ in $(seq "$(nproc)"); do
    nice -n 19 bash -c "end=\$((SECONDS + $load_for)); while [ \$SECONDS -lt \$end ]; do :; done" &
    loops+=($!)
  done
fi

# One timed run of "$@" in the current folder: "wall user system peak
# faults" (us, us, us, KiB, count). Dirty pages of the run before are
# written back first, so that no run waits for another's writeback. Warm,
# the sources are read first: this machine drops cached pages even with
# most of its memory free (fincore found 40 % of most sets' pages gone
# 25 minutes after their last run, 19 of 23 GB free), and a program
# that meets them gone reads from the disk while the other did not.
timed_run() {
  if [ -n "$fresh" ]; then rm -f BMP_DATA/*.BIN; fi
  if [ -z "$cold" ]; then cat BMP_FILE/*.bmp >/dev/null; fi
  sync
  if [ -n "$cold" ]; then "$evict" BMP_FILE/*.bmp; fi
  "${held[@]}" "$timed" "$@"
}
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ms() { awk -v a="$1" 'BEGIN {printf "%.0f", a / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }
# "lowest-highest" of the ratios of $1[i] to $2[i] (space-separated lists).
spread() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    n = split(a, x, " "); split(b, y, " "); lo = 1e9; hi = 0
    for (i = 1; i <= n; i++) { r = (y[i] > 0) ? x[i] / y[i] : 0; if (r < lo) lo = r; if (r > hi) hi = r }
    printf "%.2f-%.2f", lo, hi }'
}
# The median of the ratios of $1[i] to $2[i]: each round's two runs met the
# machine in about the same state, so this moves less than the ratio of the
# two medians when the machine's load changes between rounds.
paired() {
  awk -v m="$(median $(awk -v a="$1" -v b="$2" 'BEGIN {
    n = split(a, x, " "); split(b, y, " ")
    for (i = 1; i <= n; i++) printf "%.4f ", (y[i] > 0) ? x[i] / y[i] : 0 }'))" 'BEGIN {printf "%.2f", m}'
}

mode=warm
[ -z "$cold" ] || mode=cold
[ -z "$fresh" ] || mode="$mode, outputs removed before each run"
[ -z "$fresh" ] && [ -z "$cold" ] && mode="$mode, previous outputs present"
[ -z "$load" ] || mode="$mode, every processor busy (nice 19 loops)"
usable=$("${held[@]}" nproc)
echo "mode: $mode; $runs rounds; $(nproc) cores, runs held to ${pin:-all} ($usable usable)"
echo "wall ms: medians; cpu ms: user + system, medians; ratio: bmp565 / floor, of the medians; paired: the median of each round's ratio; spread: per round"
printf '%-26s %8s %8s %6s %6s %10s %8s %6s %8s %5s %8s %8s %7s\n' "set" "bmp565" "floor" "ratio" "paired" \
  "spread" "plain" "ratio" "cpu" "/wall" "floorcpu" "peakKiB" "faults"
# The sets to run: made where missing, the page cache warmed, and each
# program's outputs left in place.
chosen=()
for s in "${sets[@]}"; do
  read -r name count width height kind <<<"$s"
  if [ -n "${SETS:-}" ] && [[ " $SETS " != *" $name "* ]]; then continue; fi
  dir=$work/$name
  mkdir -p "$dir/BMP_FILE" "$dir/BMP_DATA"
  [ -f "$dir/BMP_FILE/000.bmp" ] || "$PWD/build-bench/bench/make_bench_set" "$dir/BMP_FILE" "$count" "$width" "$height" "$kind"
  (cd "$dir" && for program in "$converter" "$floor" "$plain"; do "$program" >/dev/null 2>&1 || true; done)
  chosen+=("$s")
done
# Each round runs every set, so that a set's rounds are spread over the
# whole benchmark, not taken in one stretch of it: this machine's state
# (which processors the threads get, how fast pages come) lasts minutes,
# and a set measured in one such stretch got its ratio from it.
programs=("$converter" "$floor" "$plain")
declare -A wall_c=() wall_f=() wall_p=() cpu_c=() cpu_f=() peak=() faults=()
for round in $(seq 0 $((runs - 1))); do
  for s in "${chosen[@]}"; do
    read -r name _ <<<"$s"
    for k in 0 1 2; do
      which=$(((round + k) % 3))
      read -r wall user sys maxrss minflt <<<"$(cd "$work/$name" && timed_run "${programs[$which]}")"
      case $which in
        0) wall_c[$name]+="$wall " cpu_c[$name]+="$((user + sys)) " peak[$name]+="$maxrss " faults[$name]+="$minflt " ;;
        1) wall_f[$name]+="$wall " cpu_f[$name]+="$((user + sys)) " ;;
        2) wall_p[$name]+="$wall " ;;
      esac
    done
  done
done
for s in "${chosen[@]}"; do
  read -r name count width height kind <<<"$s"
  c=$(median ${wall_c[$name]}) f=$(median ${wall_f[$name]}) p=$(median ${wall_p[$name]})
  cc=$(median ${cpu_c[$name]}) cf=$(median ${cpu_f[$name]})
  printf '%-26s %8s %8s %6s %6s %10s %8s %6s %8s %5s %8s %8s %7s\n' "$count x ${width}x${height} $kind" \
    "$(ms "$c")" "$(ms "$f")" "$(ratio "$c" "$f")" "$(paired "${wall_c[$name]}" "${wall_f[$name]}")" \
    "$(spread "${wall_c[$name]}" "${wall_f[$name]}")" \
    "$(ms "$p")" "$(ratio "$c" "$p")" "$(ms "$cc")" "$(ratio "$cc" "$c")" "$(ms "$cf")" \
    "$(median ${peak[$name]})" "$(median ${faults[$name]})"
  (
    cd "$work/$name"
    if [ -n "$with_ffmpeg" ] && command -v ffmpeg >/dev/null 2>&1; then
      ff=()
      for _ in $(seq "$runs"); do
        read -r wall _ <<<"$(timed_run ffmpeg -nostdin -loglevel error -y -i BMP_FILE/%03d.bmp -f rawvideo \
          -pix_fmt rgb565be BMP_DATA/FFMPEG.BIN)"
        ff+=("$wall")
      done
      fm=$(median "${ff[@]}")
      printf '%-26s %8s %8s %6s\n' "  ffmpeg, same set" "$(ms "$fm")" "$(ms "$f")" "$(ratio "$fm" "$f")"
    fi
    rm -f BMP_DATA/FLOOR.BIN BMP_DATA/FLOORTAB.BIN BMP_DATA/PLAIN.BIN BMP_DATA/FFMPEG.BIN
  )
done
if [ -z "$smoke" ] && [ -z "${SETS:-}" ]; then
  small=$work/small
  mkdir -p "$small/BMP_FILE" "$small/BMP_DATA"
  # One picture alone: memory flat in the picture's size, and the faults of
  # a run of one beside those of the 1000-picture run of its size.
  for one in "100 100 24" "100 100 8" "100 100 rle8" "480 272 24"; do
    read -r width height kind <<<"$one"
    rm -f "$small"/BMP_FILE/*
    "$PWD/build-bench/bench/make_bench_set" "$small/BMP_FILE" 1 "$width" "$height" "$kind"
    read -r _ _ _ maxrss minflt <<<"$(cd "$small" && "$timed" "$converter")"
    printf '%-26s %8s %8s %6s %6s %10s %8s %6s %8s %5s %8s %8s %7s\n' "1 x ${width}x${height} $kind" "" "" "" "" "" \
      "" "" "" "" "" "$maxrss" "$minflt"
  done
fi
