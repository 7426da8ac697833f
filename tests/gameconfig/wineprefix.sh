#!/bin/sh
# The Wine prefix that the Wine tests of one test run share.
#   wineprefix.sh create <folder>   makes <folder>/prefix (about 700 MB, a few seconds)
#   wineprefix.sh remove <folder>   stops its wineserver and removes the folder
# Wine's output goes to <folder>/wine.log, never to a pipe: the wineserver
# outlives the command and would keep the test runner waiting on it.
set -eu
action=$1
root=$2
export WINEPREFIX="$root/prefix" HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

stop() {
    if [ -d "$WINEPREFIX" ]; then
        "${WINESERVER:-wineserver}" -k </dev/null >/dev/null 2>&1 || true
    fi
}

case $action in
create)
    stop
    rm -rf "$root"
    mkdir -p "$HOME"
    if ! "${WINE:-wine}" wineboot -i </dev/null >"$root/wine.log" 2>&1; then
        cat "$root/wine.log"
        exit 1
    fi
    ;;
remove)
    stop
    rm -rf "$root"
    ;;
*)
    echo "usage: $0 create|remove <folder>" >&2
    exit 2
    ;;
esac
