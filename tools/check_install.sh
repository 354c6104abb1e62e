#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks that every file lands where
# a Linux system looks for it: the programs in bin/, the manual pages in
# share/man/man1, the code-table file in share/tavok, and with the window its
# desktop entry and icons in share/applications and share/icons/hicolor, the
# operator's guide in share/doc/tavok. A manual page must name exactly the
# options its program's --help lists, name the guide where it is installed,
# and pass groff's checks; a PNG icon must be the size of its folder.
#
# Usage: check_install.sh BUILD-DIR PROGRAM...   (the programs the build made)
set -euo pipefail
build=$1
shift
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
has() { [ -e "$prefix/$1" ] || fail "$1 is not installed"; }

# The option names in a text: --long, and -x standing alone.
options() {
  sed 's/\\-/-/g' | grep -oE -- '(^|[^[:alnum:]-])--?[[:alpha:]][[:alnum:]-]*' |
    sed 's/^[^-]*//' | grep -E -- '^(--[a-z][a-z-]*|-[[:alpha:]])$' | sort -u
}

for program in "$@"; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed as a program"
done
has share/tavok/TAVOK.COD

guide=share/doc/tavok/guide.md
has "$guide"
for picture in $(sed -n 's/.*(\([a-z-]*\.png\)).*/\1/p' "$prefix/$guide" 2>/dev/null); do
  has "share/doc/tavok/$picture"
done

for program in "$@"; do
  case $program in tavok | tavok-render | tavokd) ;; *) continue ;; esac
  page=share/man/man1/$program.1
  has "$page"
  [ -e "$prefix/$page" ] || continue
  read -r _ title section _ <"$prefix/$page"
  title=${title//\\/}
  [ "${title,,} $section" = "$program 1" ] || fail "$page: its .TH line names $title($section)"
  if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$prefix/$page" 2>&1)
    [ -z "$warnings" ] || fail "$page: groff warns: $warnings"
  fi
  grep -q "@TAVOK_GUIDE@" "$prefix/$page" && fail "$page: the guide's path was not filled in"
  grep -qF "$prefix/$guide" "$prefix/$page" || fail "$page does not name $prefix/$guide"
  documented=$(options <"$prefix/$page")
  # The usage text each program prints for --help.
  accepted=$({ "$prefix/bin/$program" --help 2>&1 || true; } | sed -n '/usage:/,$p' |
    sed 's/.*usage://' | options)
  missing=$(comm -13 <(echo "$documented") <(echo "$accepted"))
  extra=$(comm -23 <(echo "$documented") <(echo "$accepted"))
  [ -z "$missing" ] || fail "$page does not document" $missing
  [ -z "$extra" ] || fail "$page documents options $program does not list:" $extra
done

if [[ " $* " == *" tavok "* ]]; then
  entry=share/applications/tavok.desktop
  has "$entry"
  if [ -e "$prefix/$entry" ]; then
    exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$prefix/$entry")
    [ -x "$prefix/bin/$exec_program" ] || fail "$entry starts \"$exec_program\", not an installed program"
    icon=$(sed -n 's/^Icon=//p' "$prefix/$entry")
    has "share/icons/hicolor/scalable/apps/$icon.svg"
    for size in 16 32 48 64 128 256; do
      png=share/icons/hicolor/${size}x$size/apps/$icon.png
      has "$png"
      [ -e "$prefix/$png" ] || continue
      # The PNG header: width and height, 4 bytes each, from byte 16.
      read -r width height < <(od -An -tu1 -j16 -N8 "$prefix/$png" |
        awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
      [ "$width x $height" = "$size x $size" ] || fail "$png is $width x $height pixels"
    done
    if command -v desktop-file-validate >/dev/null; then
      problems=$(desktop-file-validate "$prefix/$entry" 2>&1) || fail "$entry: $problems"
    fi
  fi
fi

[ "$failures" -eq 0 ] || exit 1
echo "installed: $*"
