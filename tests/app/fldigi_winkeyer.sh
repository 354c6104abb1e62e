#!/usr/bin/env bash
# A real logger keys Tavok as its WinKeyer: tavokd serves the WinKeyer port
# at a link in a folder of the test's own and keys the simulated port, which
# logs its lines; Debian's fldigi runs under Xvfb with a configuration of its
# own (its folder: fldigi_def.xml for the XML-RPC port, fldigi.prefs for the
# WinKeyer's serial port and "connect at start"), connects to the link, and
# is driven through its XML-RPC interface: CW mode, a text into its transmit
# buffer, transmit. The logged key line must decode to that text.
#
# fldigi writes the letters to the WinKeyer one by one as its own clock says
# each is due, and no byte for a space (it waits out the word gap itself), so
# the word gaps Tavok keys depend on fldigi's pacing: the text is compared
# without its spaces.
#
# Exits 77 (skipped) without fldigi, xvfb-run or curl (tools/install-deps
# --tests installs them). Every process it starts is ended by the trap.
# Usage: fldigi_winkeyer.sh PATH-TO-TAVOKD PATH-TO-DECODE_KEY_LOG
set -euo pipefail
tavokd=$(realpath "$1")
decoder=$(realpath "$2")
for tool in fldigi xvfb-run curl setsid; do
  command -v "$tool" >/dev/null || {
    echo "skipped: no $tool (tools/install-deps --tests installs it)"
    exit 77
  }
done
work=$(mktemp -d)
tavokd_pid=""
fldigi_pid=""
# fldigi, xvfb-run and its Xvfb are a process group of their own (setsid):
# whatever of it is left is ended, Xvfb included, which outlives an
# xvfb-run that ends early.
end_fldigi() {
  [ -n "$fldigi_pid" ] || return 0
  kill -TERM -- "-$fldigi_pid" 2>/dev/null || true
  for _ in $(seq 1 20); do
    kill -0 -- "-$fldigi_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$fldigi_pid" 2>/dev/null || true
  wait "$fldigi_pid" 2>/dev/null || true
  fldigi_pid=""
}
finish() {
  end_fldigi
  [ -n "$tavokd_pid" ] && kill -TERM "$tavokd_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
export XDG_RUNTIME_DIR=$work

# A port number nobody listens on over TCP just now.
free_port() {
  local p
  for p in $(shuf -i 20000-60999 -n 40); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return
    fi
  done
  echo "no free port" >&2
  return 1
}

# tavokd: the simulated port's lines logged, no side tone, its network port
# at a random number (it cannot be kept from listening).
link=$work/winkeyer
for attempt in 1 2 3; do
  printf '[Devices]\r\nLPT1=sim:%s\r\nSpeaker=none\r\n[Network]\r\nPort=%s\r\n' \
    "$work/key.csv" "$(shuf -i 20000-60999 -n 1)" >"$work/tavok.INI"
  "$tavokd" --settings "$work/tavok.INI" --winkeyer "$link" 2>"$work/tavokd.err" &
  tavokd_pid=$!
  for _ in $(seq 1 100); do
    grep -q "WinKeyer on $link" "$work/tavokd.err" && break
    kill -0 "$tavokd_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "WinKeyer on $link" "$work/tavokd.err" && break
  kill -TERM "$tavokd_pid" 2>/dev/null || true
  wait "$tavokd_pid" 2>/dev/null || true
  tavokd_pid=""
  grep -q "Address already in use" "$work/tavokd.err" || break
done
[ -n "$tavokd_pid" ] || { echo "tavokd did not serve the WinKeyer:"; cat "$work/tavokd.err"; exit 1; }
cat "$work/tavokd.err"

# fldigi's own folder: a configuration (no first-run wizard), the XML-RPC
# port, and the WinKeyer on the link, connected at start, in CW mode.
xmlrpc=$(free_port)
mkdir "$work/fldigi"
printf '<FLDIGI_DEFS>\n<XMLRPC_ADDRESS>127.0.0.1</XMLRPC_ADDRESS>\n<XMLRPC_PORT>%s</XMLRPC_PORT>\n</FLDIGI_DEFS>\n' \
  "$xmlrpc" >"$work/fldigi/fldigi_def.xml"
cat >"$work/fldigi/fldigi.prefs" <<PREFS
; FLTK preferences file format 1.0
; vendor: w1hkj.com
; application: fldigi

[.]

version:4.1.23
dual_channels:YES
mode_name:CW
WK_serial_port_name:$link
WK_online:1
PREFS
setsid timeout 150 xvfb-run -a fldigi --config-dir "$work/fldigi" >"$work/fldigi.out" 2>&1 &
fldigi_pid=$!

rpc() {  # METHOD [PARAMS-XML]
  curl -s --max-time 5 -H 'Content-Type: text/xml' \
    -d "<?xml version=\"1.0\"?><methodCall><methodName>$1</methodName><params>${2:-}</params></methodCall>" \
    "http://127.0.0.1:$xmlrpc/RPC2"
}
int() { printf '<param><value><i4>%s</i4></value></param>' "$1"; }
str() { printf '<param><value><string>%s</string></value></param>' "$1"; }
# fldigi's receive pane, where it says what became of the WinKeyer.
rx_text() {
  rpc text.get_rx "$(int 0)$(int -1)" | tr -d '\n\r\t ' |
    sed -n 's/.*<base64>\(.*\)<\/base64>.*/\1/p' | base64 -d 2>/dev/null || true
}

up=""
for _ in $(seq 1 120); do
  rpc fldigi.version | grep -q '<value>' && { up=1; break; }
  sleep 0.5
done
[ -n "$up" ] || { echo "fldigi's XML-RPC never answered"; grep -v '^ALSA' "$work/fldigi.out" | tail -20; exit 1; }
connected=""
for _ in $(seq 1 60); do
  rx_text | grep -q "Connected to Winkeyer h/w version 31" && { connected=1; break; }
  sleep 0.5
done
[ -n "$connected" ] || { echo "fldigi did not connect to the WinKeyer on $link:"; rx_text; exit 1; }
echo "fldigi: $(rx_text | grep -o 'Connected to Winkeyer h/w version [0-9]*')"

rpc modem.set_by_name "$(str CW)" >/dev/null
text="paris tavok"
rpc text.add_tx "$(str "$text^r")" >/dev/null
rpc main.tx >/dev/null

want=$(echo "$text" | tr -d ' ' | tr '[:lower:]' '[:upper:]')
sent=""
for _ in $(seq 1 150); do
  [ -s "$work/key.csv" ] && sent=$("$decoder" "$work/key.csv" 2>/dev/null | tr -d ' ' || true)
  [ "$sent" = "$want" ] && break
  sleep 0.2
done
# Asked to end, fldigi ends by itself; then what is left of its group goes.
rpc fldigi.terminate "$(int 0)" >/dev/null || true
for _ in $(seq 1 50); do
  kill -0 "$fldigi_pid" 2>/dev/null || break
  sleep 0.2
done
end_fldigi
kill -TERM "$tavokd_pid"
wait "$tavokd_pid"
tavokd_pid=""
[ "$sent" = "$want" ] || { echo "fldigi sent \"$text\"; Tavok keyed \"$sent\""; cat "$work/key.csv"; exit 1; }
# Released at the end: the last change of each line leaves it off.
for line in key ptt; do
  last=$(grep ",$line," "$work/key.csv" | tail -n 1 | cut -d, -f3)
  [ -z "$last" ] || [ "$last" = 0 ] || { echo "$line left on"; exit 1; }
done
echo "fldigi sent \"$text\" through its WinKeyer interface; Tavok keyed $("$decoder" "$work/key.csv")"
