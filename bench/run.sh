#!/usr/bin/env bash
# Benchmark: the converter against the I/O floor, on picture sets of every
# depth the tools write most.
#
#   bench/run.sh            1000 pictures of 480x272 at 24, 8 (palette), 8
#                           with a 200-colour palette, 16 (5-6-5 bit fields)
#                           and 32 bits; one 8000x8000 at 24 bits, at 8 bits
#                           and in RLE8
#   bench/run.sh --cold     the same with the sources dropped from the page
#                           cache before each timed run (Linux)
#   bench/run.sh --fresh    the same with the outputs of the run before
#                           removed before each timed run: neither program
#                           then empties a file (on ext4 that, and the
#                           write-out it brings at close, costs each tens of
#                           ms and varies by as much between runs), so the
#                           work itself is compared
#   bench/run.sh --smoke    small sets, one run each (what CI runs)
#
# Environment: RUNS (default 5), BENCH_DIR (default a temporary folder),
# SETS (names of the sets to run, e.g. SETS="many big"; default all).
# Builds a release in build-bench/, writes the sets with the project's own
# BMP writer, runs converter and floor in turn (page cache warm: one
# untimed run of each first) and prints medians, their ratio, the lowest and
# highest ratio of a converter run to the floor run after it (how noisy the
# machine was), and for one more run of the converter its peak memory and
# minor page faults. Where ffmpeg is installed, its RGB565 output is timed on
# the same set too (not with --cold). Each timed run starts after a sync.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
smoke= cold= fresh=
for arg in "$@"; do
  case $arg in
    --smoke) smoke=1 ;;
    --cold) cold=1 ;;
    --fresh) fresh=1 ;;
    *) echo "usage: bench/run.sh [--smoke] [--cold] [--fresh]" >&2; exit 2 ;;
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
if [ -n "$cold" ] && [ "$(uname -s)" != Linux ]; then
  echo "bench/run.sh: --cold needs Linux (posix_fadvise)" >&2
  exit 2
fi

targets=(bmp565 bmp565_floor make_bench_set)
[ -z "$cold" ] || targets+=(bmp565_evict)
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBMP565_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}" >/dev/null
converter=$PWD/build-bench/bmp565
floor=$PWD/build-bench/bench/bmp565_floor
evict=$PWD/build-bench/bench/bmp565_evict

work=${BENCH_DIR:-$(mktemp -d)}
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }
# Wall time of one run of "$@" in ms, in the current folder. Dirty pages of
# the run before are written back first, so that no run waits for another's
# writeback; with --fresh the outputs are removed before that, with --cold
# the sources are then dropped from the page cache.
time_ms() {
  local start end
  if [ -n "$fresh" ]; then rm -f BMP_DATA/TABLE.BIN BMP_DATA/BMPDATA.BIN BMP_DATA/FLOOR.BIN BMP_DATA/FFMPEG.BIN; fi
  sync
  if [ -n "$cold" ]; then "$evict" BMP_FILE/*.bmp; fi
  start=$(now_ns)
  "$@" >/dev/null 2>&1 || true
  end=$(now_ns)
  echo $(((end - start) / 1000000))
}
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }
# "lowest-highest" of the ratios of $1[i] to $2[i] (space-separated lists).
spread() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    n = split(a, x, " "); split(b, y, " "); lo = 1e9; hi = 0
    for (i = 1; i <= n; i++) { r = (y[i] > 0) ? x[i] / y[i] : 0; if (r < lo) lo = r; if (r > hi) hi = r }
    printf "%.2f-%.2f", lo, hi }'
}
# Peak resident memory in KiB and minor page faults of one run, where GNU
# time is installed.
peak_and_faults() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%M %R' "$@" 2>&1 >/dev/null | tail -n 1
  else
    echo "n/a n/a"
  fi
}

mode=warm
[ -z "$cold" ] || mode=cold
[ -z "$fresh" ] || mode="$mode, outputs removed before each run"
echo "page cache $mode, $runs runs each, $(nproc 2>/dev/null || echo '?') cores"
printf '%-28s %10s %10s %6s %10s %10s %10s\n' "set" "bmp565 ms" "floor ms" "ratio" "spread" "peak KiB" "faults"
for s in "${sets[@]}"; do
  read -r name count width height kind <<<"$s"
  if [ -n "${SETS:-}" ] && [[ " $SETS " != *" $name "* ]]; then continue; fi
  dir=$work/$name
  mkdir -p "$dir/BMP_FILE" "$dir/BMP_DATA"
  [ -f "$dir/BMP_FILE/000.bmp" ] || "$PWD/build-bench/bench/make_bench_set" "$dir/BMP_FILE" "$count" "$width" "$height" "$kind"
  (
    cd "$dir"
    "$converter" >/dev/null || true  # warm the page cache
    "$floor" || true
    conv=() flo=()
    for _ in $(seq "$runs"); do
      conv+=("$(time_ms "$converter")")
      flo+=("$(time_ms "$floor")")
    done
    c=$(median "${conv[@]}")
    f=$(median "${flo[@]}")
    read -r peak faults <<<"$(peak_and_faults "$converter")"
    printf '%-28s %10s %10s %6s %10s %10s %10s\n' "$count x ${width}x${height} $kind" "$c" "$f" "$(ratio "$c" "$f")" \
      "$(spread "${conv[*]}" "${flo[*]}")" "$peak" "$faults"
    if [ -z "$cold" ] && command -v ffmpeg >/dev/null 2>&1; then
      ff=()
      for _ in $(seq "$runs"); do
        ff+=("$(time_ms ffmpeg -nostdin -loglevel error -y -i BMP_FILE/%03d.bmp -f rawvideo -pix_fmt rgb565be \
          BMP_DATA/FFMPEG.BIN)")
      done
      fm=$(median "${ff[@]}")
      printf '%-28s %10s %10s %6s\n' "  ffmpeg, same set" "$fm" "$f" "$(ratio "$fm" "$f")"
    fi
    rm -f BMP_DATA/FLOOR.BIN BMP_DATA/FFMPEG.BIN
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
    read -r peak faults <<<"$(cd "$small" && peak_and_faults "$converter")"
    printf '%-28s %10s %10s %6s %10s %10s %10s\n' "1 x ${width}x${height} $kind" "" "" "" "" "$peak" "$faults"
  done
fi
