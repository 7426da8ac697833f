#!/bin/sh
# Checks the Linux downloads the way a player meets them. Makes both as the
# README says (the build's target "package"), then:
# - the portable folder: its files under one top folder, run paths only
#   through $ORIGIN, and no glibc or libstdc++ symbol version newer than the
#   README's section "Install on Linux" names;
# - lintian on the .deb: no error (its other findings are printed);
# - a fresh Debian root (mmdebstrap --variant=minbase, no Qt, no build
#   tools) with only the libraries the folder takes from the system
#   (tools/bundle-linux-libs.py, SYSTEM) and a font: the folder unpacked into
#   "/opt/Spiele für Dich/", where veltrane --help, veltrane-saveopt --list
#   and the window run, on Qt's offscreen platform and on an X display
#   (Xvfb outside the root), whose screen is saved;
# - the same root with the .deb installed by apt-get, which brings Qt from
#   the distribution: the same runs from /usr/bin, winrun.exe beside the
#   programs' real files, desktop-file-validate on the desktop entry, and
#   after apt-get purge no file of the package left.
#   check-linux-packages.sh <build> <work> [<picture folder>]
# Runs as root (chroot). Needs deb.debian.org: an archive it cannot reach
# fails the check. VELTRANE_PACKAGE_SUITES: the Debian releases whose roots
# run the portable folder (default bookworm; the .deb is tried on the first).
# VELTRANE_XVFB_SERVERNUM: the first X display number to try (default 99);
# VELTRANE_DEBIAN_MIRROR: the archive (default http://deb.debian.org/debian).
set -eu

here=$(cd "$(dirname "$0")" && pwd)

# in_root ROOT COMMAND...: COMMAND in ROOT, with /dev and a /proc of its
# own; the mounts live in a namespace that ends with the command.
in_root() {
  unshare --mount --pid --fork --kill-child sh -c '
    mount --rbind /dev "$0/dev" && mount -t proc proc "$0/proc" || exit 1
    exec chroot "$0" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
      XDG_CONFIG_HOME=/tmp/config XDG_STATE_HOME=/tmp/state ${DISPLAY:+DISPLAY=$DISPLAY} "$@"
  ' "$@"
}

# The window on an X display: called by xvfb-run, the display's frame
# buffer in WORK/fb.
if [ "${1:-}" = --window ]; then
  root=$2 program=$3 work=$4
  in_root "$root" "$program" </dev/null >"$work/window.log" 2>&1 &
  pid=$!
  # The first start warns about the path settings in a box, then shows the
  # Paths page: the box is answered and the Main tab clicked for the picture.
  for i in $(seq 40); do
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || break
    box=$(xdotool search --name '^Warning$' 2>/dev/null | head -1)
    [ -z "$box" ] || xdotool windowfocus --sync "$box" key Return
    main=$(xdotool search --onlyvisible --name '^Veltrane$' 2>/dev/null | head -1)
    if [ -n "$main" ]; then
      xdotool mousemove --window "$main" 24 13 click 1
      sleep 1
      cp "$work/fb/Xvfb_screen0" "$work/screen.xwd"
      break
    fi
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  exit 0
fi

build=$1
work=$2
pictures=${3:-${VELTRANE_SCREENSHOT_DIR:-}}
suites=${VELTRANE_PACKAGE_SUITES:-bookworm}
mirror=${VELTRANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
start=$(date +%s)

fail() { echo "check-linux-packages: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || fail "needs root (it makes Debian roots and runs the programs in them)"

# Nothing of the roots may be mounted when they are removed.
lintian_pid= root_pids=
cleanup() {
  for pid in $lintian_pid $root_pids; do kill "$pid" 2>/dev/null || true; done
  wait
  if grep -q " $work/" /proc/self/mounts; then
    echo "check-linux-packages: something is still mounted below $work; not removed" >&2
  elif [ -z "${VELTRANE_KEEP_WORK:-}" ]; then
    rm -rf "$work"
  fi
}
rm -rf "$work"
mkdir -p "$work/fb"
trap cleanup EXIT

# The libraries bundle-linux-libs.py leaves to the system, as packages.
system_packages=libc6,libstdc++6,libgcc-s1,libgl1,libegl1,libopengl0,libgbm1,libdrm2,libx11-6,libxcb1,libfontconfig1,libfreetype6,zlib1g,libsystemd0,libudev1,fonts-dejavu-core

# The roots are made while the packages are: make_root SUITE in the
# background, wait_root SUITE for it to end.
make_root() {
  t=$(date +%s)
  mmdebstrap --quiet --variant=minbase --skip=cleanup/apt/lists --include="$system_packages" \
    "$1" "$work/root-$1" "$mirror" >"$work/mmdebstrap-$1.log" 2>&1 &
  child=$!
  trap 'kill "$child"; wait "$child"; exit 1' TERM
  wait "$child" || exit 1
  echo "$1 root: $(($(date +%s) - t)) s" >"$work/mmdebstrap-$1.time"
}
root_pids=
for suite in $suites; do
  make_root "$suite" &
  root_pids="$root_pids $!"
done
wait_root() {
  set -- "$1" $root_pids
  suite=$1
  for s in $suites; do
    shift
    [ "$s" = "$suite" ] || continue
    wait "$1" || { cat "$work/mmdebstrap-$suite.log"
                   fail "could not make a $suite root from $mirror (is it reachable?)"; }
  done
  cat "$work/mmdebstrap-$suite.time"
}

cmake --build "$build" --target package >"$work/package.log" 2>&1 || {
  cat "$work/package.log"; fail "the package target failed"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=\([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' "$build/CMakeCache.txt")
top=veltrane-$version-linux-x86_64
tgz=$build/$top.tar.gz
deb=$build/veltrane_${version}_amd64.deb
[ -f "$tgz" ] && [ -f "$deb" ] || fail "no $tgz or no $deb after the package target"

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 &
lintian_pid=$!

# The folder as it is packed.
tar -tzf "$tgz" | grep -v "^$top/" && fail "$tgz has files outside its top folder $top/"
for f in veltrane veltrane-saveopt winrun.exe qt.conf lib/plugins/platforms/libqxcb.so \
         lib/plugins/platforms/libqoffscreen.so; do
  tar -tzf "$tgz" "$top/$f" >/dev/null 2>&1 || fail "$tgz lacks $top/$f"
done
mkdir -p "$work/host"
tar -C "$work/host" -xzf "$tgz"
find "$work/host/$top" -type f \( -name '*.so*' -o -name 'veltrane*' \) -exec objdump -p {} + |
  grep -E '^\s*R(UN)?PATH' | grep -v '\$ORIGIN' && fail "a file of the folder has a run path outside it"
# The newest symbol versions any file needs, against the README's words.
newest() {
  find "$work/host/$top" -type f \( -name '*.so*' -o -name 'veltrane*' \) -exec objdump -T {} + |
    grep -o "$1[0-9.]*[0-9]" | sort -uV | tail -1
}
glibc=$(newest GLIBC_2.) glibcxx=$(newest GLIBCXX_3.4.)
readme=$here/../README.md
sed -n '/^## Install on Linux/,/^## /p' "$readme" >"$work/readme-section"
stated_glibc=$(grep -o 'glibc 2\.[0-9]*' "$work/readme-section" | head -1 | cut -d' ' -f2)
stated_glibcxx=$(grep -o 'GLIBCXX_3\.4\.[0-9]*' "$work/readme-section" | head -1)
[ -n "$stated_glibc" ] && [ -n "$stated_glibcxx" ] ||
  fail "README.md's section \"Install on Linux\" names no glibc 2.N or GLIBCXX_3.4.N"
for pair in "GLIBC_$stated_glibc $glibc" "$stated_glibcxx $glibcxx"; do
  set -- $pair
  [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -1)" = "$1" ] ||
    fail "the folder needs $2, newer than the $1 README.md names"
done
echo "portable folder: needs $glibc and $glibcxx"

# run_programs ROOT FOLDER NAME: the programs in FOLDER (a path in ROOT).
run_programs() {
  root=$1 folder=$2 name=$3
  help=$(in_root "$root" "$folder/veltrane" --help) || fail "$name: veltrane --help failed: $help"
  case $help in Usage:\ veltrane*) ;; *) fail "$name: veltrane --help: $help" ;; esac
  list=$(in_root "$root" "$folder/veltrane-saveopt" --list 2>&1) ||
    fail "$name: veltrane-saveopt --list failed: $list"
  [ "$list" = "No installation of the game was found." ] ||
    fail "$name: veltrane-saveopt --list in an empty root: $list"
  # The window stays open until it is closed: still running after 5 s is
  # the answer, with nothing missing said on the way.
  status=0
  in_root "$root" sh -c 'QT_QPA_PLATFORM=offscreen exec timeout 5 "$0"' "$folder/veltrane" \
    >"$work/offscreen.log" 2>&1 || status=$?
  if [ "$status" != 124 ] || grep -Eiq 'cannot load|could not (load|find)|not found' "$work/offscreen.log"; then
    cat "$work/offscreen.log"; fail "$name: the window did not stay open on the offscreen platform ($status)"
  fi
  rm -f "$work/screen.xwd"
  xvfb-run -a -n "${VELTRANE_XVFB_SERVERNUM:-99}" -s "-ac -screen 0 1024x768x24 -fbdir $work/fb" \
    sh "$0" --window "$root" "$folder/veltrane" "$work"
  if [ ! -f "$work/screen.xwd" ] || grep -Eiq 'cannot load|could not (load|find)' "$work/window.log"; then
    cat "$work/window.log"; fail "$name: veltrane showed no window on the X display"
  fi
  if [ -n "$pictures" ]; then
    mkdir -p "$pictures"
    python3 "$here/xwd-to-png.py" "$work/screen.xwd" "$pictures/linux-$name.png"
  fi
  echo "$name: --help, --list, the window offscreen and on X: fine"
}

first=
for suite in $suites; do
  root=$work/root-$suite
  wait_root "$suite"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  qt=$(find "$root" -name 'libQt6*' | head -1)
  [ -z "$qt" ] || fail "the $suite root is not without Qt: $qt"
  folder="/opt/Spiele für Dich"
  mkdir -p "$root$folder"
  tar -C "$root$folder" -xzf "$tgz"
  run_programs "$root" "$folder/$top" "portable-$suite"
  rm -rf "${root:?}$folder"
  [ -n "$first" ] || first=$suite
done

# The .deb in the first root, Qt from its archive.
root=$work/root-$first
cp "$deb" "$root/tmp/"
t=$(date +%s)
in_root "$root" apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install of the .deb failed"; }
echo "apt-get install of the .deb: $(($(date +%s) - t)) s"
[ "$(readlink -f "$root/usr/bin/veltrane")" = "$root/usr/lib/veltrane/veltrane" ] &&
  [ -f "$root/usr/lib/veltrane/winrun.exe" ] ||
  fail "the .deb's /usr/bin/veltrane is not beside winrun.exe in /usr/lib/veltrane"
run_programs "$root" /usr/bin "deb-$first"
desktop-file-validate "$root/usr/share/applications/veltrane.desktop" ||
  fail "the installed desktop entry is not valid"
for page in veltrane veltrane-saveopt; do
  [ -f "$root/usr/share/man/man1/$page.1.gz" ] || fail "the .deb has no man page $page.1.gz"
done
in_root "$root" dpkg -L veltrane >"$work/files"
in_root "$root" apt-get purge -y -q veltrane >"$work/purge.log" 2>&1 || {
  cat "$work/purge.log"; fail "apt-get purge veltrane failed"; }
# Folders other packages share may stay; the package's own may not.
while IFS= read -r f; do
  if [ -L "$root$f" ] || { [ -e "$root$f" ] && [ ! -d "$root$f" ]; }; then
    fail "$f is left after apt-get purge veltrane"
  fi
done <"$work/files"
for f in /usr/lib/veltrane /usr/share/doc/veltrane; do
  if [ -e "$root$f" ]; then fail "$f is left after apt-get purge veltrane"; fi
done
echo "deb-$first: desktop entry valid, nothing left after purge"

status=0
wait "$lintian_pid" || status=$?
lintian_pid=
[ "$status" = 0 ] || { cat "$work/lintian.log"; fail "lintian found errors"; }
echo "lintian: no error; its other findings:"
grep -v 'root privileges' "$work/lintian.log" || echo "(none)"
echo "check-linux-packages: $(($(date +%s) - start)) s"
