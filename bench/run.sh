#!/usr/bin/env bash
# Benchmark: the converter against the I/O floor, on picture sets of every
# depth the tools write most.
#
#   bench/run.sh            1000 pictures of 480x272 at 24, 8 (palette), 16
#                           (5-6-5 bit fields) and 32 bits; one 8000x8000 at
#                           24 bits, at 8 bits and in RLE8
#   bench/run.sh --smoke    small sets, one run each (what CI runs)
#
# Environment: RUNS (default 5), BENCH_DIR (default a temporary folder).
# Builds a release in build-bench/, writes the sets with the project's own
# BMP writer, runs converter and floor in turn (page cache warm: one
# untimed run of each first) and prints medians, the ratio and peak memory.
# Where ffmpeg is installed, its RGB565 output is timed on the same set too.
# Each timed run starts after a sync.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
# name count width height kind
sets=("many 1000 480 272 24" "many8 1000 480 272 8" "many16 1000 480 272 16" "many32 1000 480 272 32"
  "big 1 8000 8000 24" "big8 1 8000 8000 8" "bigrle8 1 8000 8000 rle8")
if [ "${1:-}" = "--smoke" ]; then
  runs=1
  sets=("many 20 48 27 24" "many8 20 48 27 8" "many16 20 48 27 16" "big 1 300 200 24" "bigrle8 1 300 200 rle8")
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBMP565_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc 2>/dev/null || echo 2)" --target bmp565 bmp565_floor make_bench_set >/dev/null
converter=$PWD/build-bench/bmp565
floor=$PWD/build-bench/bench/bmp565_floor

work=${BENCH_DIR:-$(mktemp -d)}
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }
# Wall time of one run of "$@" in ms, in the current folder. Dirty pages of
# the run before are written back first, so that no run waits for another's
# writeback (the sources stay in the page cache).
time_ms() {
  local start end
  sync
  start=$(now_ns)
  "$@" >/dev/null 2>&1 || true
  end=$(now_ns)
  echo $(((end - start) / 1000000))
}
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }
# Peak resident memory of one run in KiB, where GNU time is installed.
peak_kib() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
  else
    echo "n/a"
  fi
}

printf '%-28s %12s %12s %7s %12s\n' "set" "bmp565 ms" "floor ms" "ratio" "peak KiB"
for s in "${sets[@]}"; do
  read -r name count width height kind <<<"$s"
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
    printf '%-28s %12s %12s %7s %12s\n' "$count x ${width}x${height} $kind" "$c" "$f" "$(ratio "$c" "$f")" \
      "$(peak_kib "$converter")"
    if command -v ffmpeg >/dev/null 2>&1; then
      ff=()
      for _ in $(seq "$runs"); do
        ff+=("$(time_ms ffmpeg -nostdin -loglevel error -y -i BMP_FILE/%03d.bmp -f rawvideo -pix_fmt rgb565be \
          BMP_DATA/FFMPEG.BIN)")
      done
      fm=$(median "${ff[@]}")
      printf '%-28s %12s %12s %7s\n' "  ffmpeg, same set" "$fm" "$f" "$(ratio "$fm" "$f")"
    fi
    rm -f BMP_DATA/FLOOR.BIN BMP_DATA/FFMPEG.BIN
  )
done
if [ "${1:-}" != "--smoke" ]; then
  small=$work/small
  mkdir -p "$small/BMP_FILE" "$small/BMP_DATA"
  for kind in 24 8 rle8; do
    rm -f "$small"/BMP_FILE/*
    "$PWD/build-bench/bench/make_bench_set" "$small/BMP_FILE" 1 100 100 "$kind"
    (cd "$small" && printf '%-28s %12s %12s %7s %12s\n' "1 x 100x100 $kind" "" "" "" "$(peak_kib "$converter")")
  done
fi
