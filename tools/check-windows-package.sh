#!/bin/sh
# Checks the Windows download: makes the zip as the README says (the build's
# target "package"), unpacks that very zip into a fresh folder whose name has
# letters outside ASCII, checks that its files are at the zip's root, that its
# README.txt has CR LF line ends, and that no DLL or EXE imports a function
# newer than the Windows version the READMEs name (tools/pe_imports.py). Then,
# in a fresh Wine prefix with nothing of the build on Wine's PATH, it runs
# veltrane-saveopt.exe and veltrane.exe (on a virtual X display, Qt's
# "windows" platform plugin from the folder). The window must appear; a
# missing DLL or plugin ends the program at once.
#   check-windows-package.sh <build-win> <work> [<picture.png>]
# With a picture name (or VELTRANE_SCREENSHOT_DIR set), the screen with the
# window is saved as a PNG. VELTRANE_XVFB_SERVERNUM: the first X display
# number to try (default 99).
set -eu
build=$1
work=$2
picture=${3:-${VELTRANE_SCREENSHOT_DIR:+$VELTRANE_SCREENSHOT_DIR/windows-package.png}}
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work/fb"
cmake --build "$build" --target package >"$work/package.log" 2>&1 || {
  cat "$work/package.log"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=\([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' "$build/CMakeCache.txt")
zip="$build/veltrane-$version-windows-x64.zip"
[ -f "$zip" ] || { echo "no $zip after the package target"; exit 1; }
# Unpacked as a player would, into a folder of its own.
folder="$work/Spiele Ünd Mods/Veltrane"
mkdir -p "$folder"
python3 -m zipfile -e "$zip" "$folder"
[ -f "$folder/veltrane.exe" ] && [ -f "$folder/veltrane-saveopt.exe" ] || {
  echo "the zip does not hold veltrane.exe and veltrane-saveopt.exe at its root:"
  python3 -m zipfile -l "$zip"; exit 1; }
python3 - "$folder/README.txt" <<'PY' || exit 1
import sys
text = open(sys.argv[1], "rb").read()
if not text or text.count(b"\n") != text.count(b"\r\n") or b"veltrane.exe" not in text:
    sys.exit(sys.argv[1] + ": not a README with CR LF line ends")
PY
python3 "$here/pe_imports.py" "$folder" "$here/../README.md" "$folder/README.txt"
export PATH=/usr/bin:/bin
unset WINEPATH WINEQT_QPA_PLATFORM WINEQT_QPA_FONTDIR 2>/dev/null || true
# The fresh prefix the Wine tests make, in $work/wine.
sh "$here/../tests/gameconfig/wineprefix.sh" create "$work/wine"
export WINEPREFIX="$work/wine/prefix" HOME="$work/wine/home" XDG_CONFIG_HOME="$work/wine/home/.config"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's desktop process keeps the display it was started with: none here.
wineserver -w

help=$(cd "$folder" && wine veltrane-saveopt.exe --help </dev/null 2>&1)
case $help in
Usage:*) ;;
*) echo "veltrane-saveopt.exe --help: $help"; exit 1 ;;
esac

# The window, on a display of its own (xvfb-run -a picks a free one); the
# first start also shows the warning about the path settings.
xvfb-run -a -n "${VELTRANE_XVFB_SERVERNUM:-99}" -s "-screen 0 1024x768x24 -fbdir $work/fb" sh -c '
  wine "$2/veltrane.exe" </dev/null >"$1/veltrane.log" 2>&1 &
  for i in $(seq 60); do
    sleep 1
    # Any top-level window of the program (the first start opens with a box).
    if xwininfo -root -tree | grep "(\"veltrane.exe\"" | grep -qv "\"Default IME\""; then
      sleep 3
      cp "$1/fb/Xvfb_screen0" "$1/screen.xwd"
      break
    fi
  done
  wineserver -k
' sh "$work" "$folder"
if [ ! -f "$work/screen.xwd" ]; then
  echo "veltrane.exe showed no window within 60 s:"
  cat "$work/veltrane.log"
  exit 1
fi
if [ -n "$picture" ]; then
  mkdir -p "$(dirname "$picture")"
  python3 "$here/xwd-to-png.py" "$work/screen.xwd" "$picture"
fi
echo "$(basename "$zip"): $(du -sh "$zip" | cut -f1), unpacked $(du -sh "$folder" | cut -f1) in $(find "$folder" -type f | wc -l) files; veltrane.exe showed its window under Wine"
rm -rf "$work"
