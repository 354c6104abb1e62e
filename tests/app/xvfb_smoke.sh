#!/usr/bin/env bash
# Starts the real keyer under Xvfb, finds its main window by its title and
# closes it with the File menu's Exit; the program must end by itself, with
# status 0, having written its settings file. Exits 77 (skipped) without
# xvfb-run or xdotool. Usage: xvfb_smoke.sh PATH-TO-TAVOK
set -euo pipefail
tavok=$1
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work TAVOK=$tavok WORK=$work
# Under AddressSanitizer: Qt's X11 platform leaves a buffer of libdbus behind.
echo "leak:libdbus-1.so" > "$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset QT_QPA_PLATFORM

timeout 120 xvfb-run -a sh -c '
  "$TAVOK" --settings "$WORK/TAVOK.INI" &
  pid=$!
  wid=$(timeout 60 xdotool search --sync --name "^Tavok Lite for Windows\$" | head -n 1)
  [ -n "$wid" ] || { echo "no window titled Tavok Lite for Windows"; kill $pid; exit 1; }
  # No window manager: the keys go where the input focus is set.
  xdotool windowfocus --sync "$wid"
  xdotool key --delay 100 alt+f x
  wait $pid
'
grep -q '^\[Settings\]' "$work/TAVOK.INI" || { echo "the settings file was not written"; exit 1; }
echo "window found, closed, program ended"
