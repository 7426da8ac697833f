#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the
# sanitizer build of the core tests, the INI fuzzer for about 30 seconds, the
# content path entries fuzzer for about 15, the KeyValues fuzzer, the app
# catalogue fuzzer and the save info fuzzer for about 10 each, the Windows
# build (mingw-w64) with its tests under Wine, then the normal build's tests
# (with the Linux downloads checked in fresh Debian roots, a few minutes);
# last, the summaries of the Linux and the Windows tests side by side.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# fuzz TARGET CORPUS SECONDS LOG: runs a fuzz target for about SECONDS on a
# fresh copy of its seed corpus (fuzz/CORPUS), its log in build-fuzz/LOG.
fuzz() {
  local target=$1 corpus=$2 seconds=$3 log=build-fuzz/$4
  rm -rf "build-fuzz/$corpus" && mkdir -p "build-fuzz/$corpus"
  cp "fuzz/$corpus"/* "build-fuzz/$corpus/"
  "build-fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
    "build-fuzz/$corpus" 2>"$log" || { tail -50 "$log"; exit 1; }
  grep -E 'stat::number_of_executed_units|Done' "$log" || true
}

echo "== Building the fuzz targets"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVELTRANE_BUILD_GUI=OFF -DVELTRANE_BUILD_TESTS=OFF \
  -DVELTRANE_FUZZ=ON -DVELTRANE_SANITIZE=ON
cmake --build build-fuzz -j "$jobs" --target inifile_fuzz contentpaths_fuzz keyvalues_fuzz appinfo_fuzz \
  saveinfo_fuzz

echo "== Fuzzing the INI engine"
fuzz inifile_fuzz corpus 30 fuzz.log

echo "== Fuzzing the content path entries"
fuzz contentpaths_fuzz corpus-contentpaths 15 contentpaths.log

echo "== Fuzzing the KeyValues parser"
fuzz keyvalues_fuzz corpus-keyvalues 10 keyvalues.log

echo "== Fuzzing the reader of Steam's app catalogue"
fuzz appinfo_fuzz corpus-appinfo 10 appinfo.log

echo "== Fuzzing the reader of a save slot's SaveInfo.dxs"
fuzz saveinfo_fuzz corpus-saveinfo 10 saveinfo.log

echo "== Core tests with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVELTRANE_BUILD_GUI=OFF -DVELTRANE_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== Windows build (mingw-w64) and its tests under Wine"
# Qt for Windows: the folder VELTRANE_QT_WINDOWS names, else the team's
# archive (VELTRANE_QT_ARCHIVE) unpacked into the build tree, else none: then
# the window is left out of the Windows build.
win_start=$SECONDS
qt_archive=${VELTRANE_QT_ARCHIVE:-../shared/qt-mingw/qt6-mingw64.tar.xz}
if [ -n "${VELTRANE_QT_WINDOWS:-}" ]; then
  win_qt=(-DVELTRANE_BUILD_GUI=ON "-DVELTRANE_QT_WINDOWS=$VELTRANE_QT_WINDOWS")
elif [ -f "$qt_archive" ]; then
  if [ ! -f build-win/qt6-mingw64/.unpacked ] || [ "$qt_archive" -nt build-win/qt6-mingw64/.unpacked ]; then
    rm -rf build-win/qt6-mingw64 && mkdir -p build-win
    tar -C build-win -xJf "$qt_archive" && touch build-win/qt6-mingw64/.unpacked
  fi
  win_qt=(-DVELTRANE_BUILD_GUI=ON "-DVELTRANE_QT_WINDOWS=$PWD/build-win/qt6-mingw64")
else
  echo "No Qt for Windows ($qt_archive missing, VELTRANE_QT_WINDOWS unset): the Windows build and its tests leave out the window."
  win_qt=(-DVELTRANE_BUILD_GUI=OFF)
fi
cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${win_qt[@]}"
cmake --build build-win -j "$jobs"
win_status=0
ctest --test-dir build-win --output-on-failure -j "$jobs" >build-win/ctest.log 2>&1 || win_status=$?
cat build-win/ctest.log
echo "Windows stage: $((SECONDS - win_start)) s"

echo "== All tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
linux_status=0
ctest --test-dir build --output-on-failure -j "$jobs" >build/ctest.log 2>&1 || linux_status=$?
cat build/ctest.log

echo "== Summary"
echo "-- Linux:"
sed -n '/tests passed/,$p' build/ctest.log
echo "-- The Linux downloads (tools/check-linux-packages.sh, label packages):"
grep -E 'linux\.packages' build/ctest.log || true
echo "-- Windows (under Wine):"
sed -n '/tests passed/,$p' build-win/ctest.log
exit $((linux_status || win_status))
