#!/usr/bin/env bash
# Starts the real keyer under Xvfb with LPT1 on a simulated port that logs
# its lines, types a word into the console with xdotool and decodes the
# logged key line back to that word. Exits 77 (skipped) without xvfb-run or
# xdotool. Usage: xvfb_typing.sh PATH-TO-TAVOK PATH-TO-DECODE_KEY_LOG
set -euo pipefail
tavok=$(realpath "$1")
decoder=$(realpath "$2")
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work TAVOK=$tavok WORK=$work DECODER=$decoder
echo "leak:libdbus-1.so" > "$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset QT_QPA_PLATFORM
printf '[Settings]\r\nPort=0\r\nSpeed=30\r\nSideTone=0\r\n[Devices]\r\nLPT1=sim:%s\r\nSpeaker=none\r\n' \
  "$work/key.csv" > "$work/TAVOK.INI"

timeout 150 xvfb-run -a sh -c '
  cd "$WORK"
  "$TAVOK" --settings "$WORK/TAVOK.INI" &
  pid=$!
  wid=$(timeout 60 xdotool search --sync --name "^Tavok Lite for Windows\$" | head -n 1)
  [ -n "$wid" ] || { echo "no window titled Tavok Lite for Windows"; kill $pid; exit 1; }
  xdotool windowfocus --sync "$wid"
  xdotool type --delay 100 "paris"
  # The word takes about two seconds at 30 WPM; the log is read until it
  # decodes to the word or the time runs out.
  for _ in $(seq 1 100); do
    sent=$("$DECODER" "$WORK/key.csv" 2>/dev/null || true)
    [ "$sent" = "PARIS" ] && break
    sleep 0.2
  done
  xdotool key --delay 100 alt+f x
  wait $pid
'
sent=$("$decoder" "$work/key.csv")
[ "$sent" = "PARIS" ] || { echo "keyed \"$sent\", not PARIS"; cat "$work/key.csv"; exit 1; }
echo "typed paris, keyed PARIS"
