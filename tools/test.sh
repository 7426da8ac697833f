#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the
# sanitizer build of the core tests, the INI fuzzer for about 30 seconds, the
# content path entries fuzzer for about 15 and the KeyValues fuzzer for about
# 10, then the normal build's tests (whose summary is the last thing printed).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== Fuzzing the INI engine"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVELTRANE_BUILD_GUI=OFF -DVELTRANE_BUILD_TESTS=OFF \
  -DVELTRANE_FUZZ=ON -DVELTRANE_SANITIZE=ON
cmake --build build-fuzz -j "$jobs" --target inifile_fuzz contentpaths_fuzz keyvalues_fuzz
rm -rf build-fuzz/corpus && mkdir -p build-fuzz/corpus && cp fuzz/corpus/* build-fuzz/corpus/
build-fuzz/fuzz/inifile_fuzz -max_total_time=30 -max_len=65536 -print_final_stats=1 \
  build-fuzz/corpus 2>build-fuzz/fuzz.log || { tail -50 build-fuzz/fuzz.log; exit 1; }
grep -E 'stat::number_of_executed_units|Done' build-fuzz/fuzz.log || true

echo "== Fuzzing the content path entries"
rm -rf build-fuzz/corpus-contentpaths && mkdir -p build-fuzz/corpus-contentpaths
cp fuzz/corpus-contentpaths/* build-fuzz/corpus-contentpaths/
build-fuzz/fuzz/contentpaths_fuzz -max_total_time=15 -max_len=65536 -print_final_stats=1 \
  build-fuzz/corpus-contentpaths 2>build-fuzz/contentpaths.log ||
  { tail -50 build-fuzz/contentpaths.log; exit 1; }
grep -E 'stat::number_of_executed_units|Done' build-fuzz/contentpaths.log || true

echo "== Fuzzing the KeyValues parser"
rm -rf build-fuzz/corpus-keyvalues && mkdir -p build-fuzz/corpus-keyvalues
cp fuzz/corpus-keyvalues/* build-fuzz/corpus-keyvalues/
build-fuzz/fuzz/keyvalues_fuzz -max_total_time=10 -max_len=65536 -print_final_stats=1 \
  build-fuzz/corpus-keyvalues 2>build-fuzz/keyvalues.log ||
  { tail -50 build-fuzz/keyvalues.log; exit 1; }
grep -E 'stat::number_of_executed_units|Done' build-fuzz/keyvalues.log || true

echo "== Core tests with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVELTRANE_BUILD_GUI=OFF -DVELTRANE_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== All tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
