#!/bin/sh
# Checks the Windows folder that `cmake --install` of the Windows build gives:
# installs it into <work>/Veltrane, makes a fresh Wine prefix, and with nothing
# of the build on Wine's PATH runs veltrane-saveopt.exe and veltrane.exe (on a
# virtual X display, Qt's "windows" platform plugin from the folder). The
# window must appear; a missing DLL or plugin ends the program at once.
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
mkdir -p "$work/home" "$work/fb"
cmake --install "$build" --strip --prefix "$work/Veltrane" >"$work/install.log"
export WINEPREFIX="$work/prefix" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" PATH=/usr/bin:/bin
unset WINEPATH WINEQT_QPA_PLATFORM WINEQT_QPA_FONTDIR 2>/dev/null || true
wine wineboot -i </dev/null >"$work/wine.log" 2>&1
# Wine's desktop process keeps the display it was started with: none here.
wineserver -w

help=$(cd "$work/Veltrane" && wine veltrane-saveopt.exe --help </dev/null 2>&1)
case $help in
Usage:*) ;;
*) echo "veltrane-saveopt.exe --help: $help"; exit 1 ;;
esac

# The window, on a display of its own (xvfb-run -a picks a free one); the
# first start also shows the warning about the path settings.
xvfb-run -a -n "${VELTRANE_XVFB_SERVERNUM:-99}" -s "-screen 0 1024x768x24 -fbdir $work/fb" sh -c '
  wine "$1/Veltrane/veltrane.exe" </dev/null >"$1/veltrane.log" 2>&1 &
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
' sh "$work"
if [ ! -f "$work/screen.xwd" ]; then
  echo "veltrane.exe showed no window within 60 s:"
  cat "$work/veltrane.log"
  exit 1
fi
if [ -n "$picture" ]; then
  mkdir -p "$(dirname "$picture")"
  python3 "$here/xwd-to-png.py" "$work/screen.xwd" "$picture"
fi
echo "Windows folder: $(du -sh "$work/Veltrane" | cut -f1), $(find "$work/Veltrane" -type f | wc -l) files; veltrane.exe showed its window under Wine"
rm -rf "$work"
