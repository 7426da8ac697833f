#!/bin/sh
# Benchmark of the Linux downloads: the portable folder's size packed and
# unpacked, the .deb's size, and the time from start to the first window
# (a mapped X window of the program, seen by polling xdotool on a virtual
# X display) for the unpacked folder's veltrane and for the build tree's,
# --repeat times each with a fresh settings folder, best and median.
#   bench/package_bench.sh [BUILD] [REPEAT]      (default: build 5)
# Makes the packages with the build's target "package" first.
set -eu

# --window PROGRAM RUNS (on the virtual display): milliseconds from each
# start to the first window, a line a run.
if [ "${1:-}" = --window ]; then
  program=$2 runs=$3
  for i in $(seq "$runs"); do
    rm -rf "$work/home" && mkdir -p "$work/home"
    t0=$(date +%s%N)
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state" \
      "$program" </dev/null >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --classname '^veltrane$' >/dev/null 2>&1; do
      kill -0 "$pid" 2>/dev/null || { echo "$program ended without a window" >&2; exit 1; }
    done
    echo $((($(date +%s%N) - t0) / 1000000))
    kill "$pid"; wait "$pid" 2>/dev/null || true
  done
  exit 0
fi

build=${1:-build}
repeat=${2:-5}

log=$(mktemp)
cmake --build "$build" --target package >"$log" 2>&1 || { cat "$log"; rm -f "$log"; exit 1; }
rm -f "$log"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=\([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' "$build/CMakeCache.txt")
top=veltrane-$version-linux-x86_64
tgz=$build/$top.tar.gz
deb=$build/veltrane_${version}_amd64.deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -C "$work" -xzf "$tgz"

mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
echo "portable folder: $(basename "$tgz") $(mib "$(stat -c %s "$tgz")") packed," \
  "$(mib "$(du -sb "$work/$top" | cut -f1)") unpacked in $(find "$work/$top" -type f | wc -l) files"
echo ".deb: $(basename "$deb") $(mib "$(stat -c %s "$deb")"), installed" \
  "$(dpkg-deb -f "$deb" Installed-Size) KiB plus the distribution's Qt"

for program in "$work/$top/veltrane" "$build/src/app/veltrane"; do
  times=$(work=$work xvfb-run -a -n 150 -s "-screen 0 1024x768x24" \
    sh "$0" --window "$program" "$repeat" | sort -n)
  best=$(echo "$times" | head -1)
  median=$(echo "$times" | sed -n "$(((repeat + 1) / 2))p")
  case $program in "$work"/*) what="unpacked folder" ;; *) what="build tree" ;; esac
  echo "start to window, $what: best $best ms, median $median ms ($repeat runs)"
done
