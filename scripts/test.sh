#!/usr/bin/env bash
# The whole test run: install what is missing, then
#  1. the normal build with every test, JVM tests included (-Xcheck:jni), then
#     its install into a scratch prefix with a C and a CMake program built on it,
#     and the classifier alone built without a JDK or GoogleTest;
#  2. the tests that need no JVM again under AddressSanitizer and UndefinedBehaviorSanitizer;
#  3. each fuzz target for a short, bounded time (clang, libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/deps.sh

echo "== build and test"
cmake -S "$root" -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== install and build on the installed tree"
bash tests/install/check_install.sh build

echo "== sanitizer build and test (no JVM)"
cmake -S "$root" -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON \
      -DTARNEL_JVM_TESTS=OFF -DTARNEL_BENCH=OFF -DTARNEL_TOOLS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== fuzzing (short runs)"
fuzz_seconds=${FUZZ_SECONDS:-45}
CC=clang CXX=clang++ cmake -S "$root" -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_FUZZ=ON \
      -DTARNEL_FUZZ_SECONDS="$fuzz_seconds" -DTARNEL_JVM_TESTS=OFF -DTARNEL_BENCH=OFF -DTARNEL_TOOLS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs"
if [ -n "$(ctest --test-dir build-fuzz -N -L fuzz | grep 'Test *#')" ]; then
  ctest --test-dir build-fuzz --output-on-failure -L fuzz -j"$jobs"
fi
echo "All test stages passed."
