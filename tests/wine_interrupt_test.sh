#!/bin/sh
# Ctrl-C on Windows, under Wine: SIGINT sent to the wine process reaches the
# program's console handler as CTRL_C_EVENT. A test inside Wine cannot
# signal its own wine process, so this one runs on the build machine.
#
#   wine_interrupt_test.sh WINE BMP565_EXE BMP565_INSPECT_EXE
#
# A run over 400 pictures of 1000 x 1000 is interrupted once its first pixels
# are on the disk: it must exit 2 with the one "interrupted" line, and leave a
# pair that holds exactly the pictures it names, which bmp565-inspect finds
# consistent. Standard error goes to a file: Wine's services inherit a pipe
# and keep it open, so reading one would wait for ever.
set -eu
wine=$1 program=$2 inspector=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
cd "$work"
mkdir BMP_FILE BMP_DATA

# 000.bmp: 24 bits, 1000 x 1000, rows of 3000 bytes, pixels at 54; the
# other 399 names are links to it.
printf 'BM\366\306\055\000\000\000\000\000\066\000\000\000' >BMP_FILE/000.bmp
printf '\050\000\000\000\350\003\000\000\350\003\000\000\001\000\030\000' >>BMP_FILE/000.bmp
printf '\000\000\000\000\300\306\055\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' \
  >>BMP_FILE/000.bmp
head -c 3000000 /dev/zero >>BMP_FILE/000.bmp
[ "$(wc -c <BMP_FILE/000.bmp)" -eq 3000054 ] || fail "the picture was not written"
i=1
while [ $i -lt 400 ]; do
  ln BMP_FILE/000.bmp "BMP_FILE/$(printf %03d $i).bmp"
  i=$((i + 1))
done

"$wine" "$program" >run.out 2>run.err </dev/null &
pid=$!
tries=0
while [ ! -s BMP_DATA/BMPDATA.BIN ]; do
  kill -0 $pid 2>/dev/null || fail "the run ended before its first pixels: $(cat run.err)"
  tries=$((tries + 1))
  [ $tries -lt 3000 ] || { kill -KILL $pid; fail "no pixels written in 30 seconds"; }
  sleep 0.01
done
kill -INT $pid
tries=0
while kill -0 $pid 2>/dev/null; do
  tries=$((tries + 1))
  [ $tries -lt 300 ] || { kill -KILL $pid; fail "the run did not end within 30 seconds of SIGINT"; }
  sleep 0.1
done
status=0
wait $pid || status=$?
[ $status -eq 2 ] || fail "status $status after SIGINT, not 2: $(cat run.err)"

table=$(wc -c <BMP_DATA/TABLE.BIN)
data=$(wc -c <BMP_DATA/BMPDATA.BIN)
kept=$((table / 16))
[ $((kept * 16)) -eq "$table" ] || fail "TABLE.BIN holds $table bytes, not whole entries"
[ $kept -lt 400 ] || fail "all 400 pictures converted: the signal came too late"
[ "$data" -eq $((kept * 2000000)) ] || fail "BMPDATA.BIN holds $data bytes for $kept pictures"
case $kept in
  0) held="no picture" ;;
  1) held="the 1 picture 000.bmp" ;;
  *) held="the $kept pictures 000.bmp to $(printf %03d $((kept - 1))).bmp" ;;
esac
line="interrupted: .\\BMP_DATA\\TABLE.BIN and .\\BMP_DATA\\BMPDATA.BIN hold $held"
err=$(tr -d '\r' <run.err)
[ "$err" = "$line, cut back to them" ] || [ "$err" = "$line" ] || fail "standard error: $err; expected: $line"

status=0
timeout 60 "$wine" "$inspector" >inspect.out 2>&1 </dev/null || status=$?
[ $status -eq 0 ] || fail "bmp565-inspect exited with $status: $(tr -d '\r' <inspect.out)"
tr -d '\r' <inspect.out | grep -qx consistent || fail "bmp565-inspect: $(cat inspect.out)"
echo "interrupted with $kept pictures kept: $err"
