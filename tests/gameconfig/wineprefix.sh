#!/bin/sh
# A fresh Wine prefix: the one the Wine tests of a test run share, and the
# ones of the tests that need a prefix of their own.
#   wineprefix.sh create <folder>   makes <folder>/prefix (about 700 MB, a few seconds)
#   wineprefix.sh remove <folder>   stops its wineserver and removes the folder
# Wine's output goes to <folder>/wine.log, never to a pipe: the wineserver
# outlives the command and would keep the test runner waiting on it.
# Now and then a fresh prefix comes out of wineboot without its system DLLs
# ("could not load kernel32.dll"); such a prefix is thrown away and made
# again, up to three times in all. Each failed try's log is printed.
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
    try=1
    while :; do
        stop
        rm -rf "$root"
        mkdir -p "$HOME"
        if "${WINE:-wine}" wineboot -i </dev/null >"$root/wine.log" 2>&1; then
            break
        fi
        echo "wineboot failed in a fresh prefix (try $try of 3):"
        cat "$root/wine.log"
        [ "$try" -lt 3 ] || exit 1
        try=$((try + 1))
    done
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
