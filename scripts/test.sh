#!/usr/bin/env bash
# The whole test run: install what is missing, then
#  1. the README's Release build with every test, JVM tests included
#     (-Xcheck:jni), then that build installed into a scratch prefix with a C
#     and a CMake program built on it, and the classifier alone built without a
#     JDK or GoogleTest;
#  2. the tests that need no JVM again under AddressSanitizer and UndefinedBehaviorSanitizer;
#  3. each fuzz target for a short, bounded time (clang, libFuzzer);
#  4. cross builds for 64-bit and 32-bit ARM and 32-bit x86, their tests (no JVM)
#     under qemu-user.
# Each stage reports how long it took. Every build here treats warnings as
# errors (TARNEL_WERROR, off for users' builds).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/deps.sh

# ccache, when installed, makes a rerun rebuild only what changed. Paths under
# the checkout count relative to it, and the working directory is not hashed,
# so that a fresh clone elsewhere (as CI makes) hits what an earlier run built.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
fi
stage_start=$SECONDS
stage_done() {
  echo "-- $1 took $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}

echo "== build and test"
# The README's Release configuration (-O3 finds warnings -O2 does not), with
# warnings as errors so that none comes back unnoticed; the same build is then
# installed and built on.
cmake -S "$root" -B build-release -DCMAKE_BUILD_TYPE=Release -DTARNEL_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build-release -j"$jobs"
ctest --test-dir build-release --output-on-failure -j"$jobs"
stage_done "build and test"

echo "== the README's Release build, installed, and built on"
bash tests/install/check_install.sh build-release
stage_done "install and build on the installed tree"

echo "== sanitizer build and test (no JVM)"
cmake -S "$root" -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON -DTARNEL_WERROR=ON \
      -DTARNEL_JVM_TESTS=OFF -DTARNEL_BENCH=OFF -DTARNEL_TOOLS=OFF "${launcher[@]}" >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"
stage_done "sanitizer build and test"

echo "== fuzzing (short runs)"
# 20 s per target keeps the whole run well inside CI's budget on two cores;
# FUZZ_SECONDS=600 bash scripts/test.sh fuzzes for longer.
fuzz_seconds=${FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S "$root" -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_FUZZ=ON -DTARNEL_WERROR=ON \
      -DTARNEL_FUZZ_SECONDS="$fuzz_seconds" -DTARNEL_JVM_TESTS=OFF -DTARNEL_BENCH=OFF -DTARNEL_TOOLS=OFF \
      "${launcher[@]}" >/dev/null
# The fuzzers alone (tarnel_fuzzers): the sanitizer stage has built and run
# every test already.
if [ -n "$(ctest --test-dir build-fuzz -N -L fuzz | grep 'Test *#')" ]; then
  cmake --build build-fuzz --target tarnel_fuzzers -j"$jobs"
  ctest --test-dir build-fuzz --output-on-failure -L fuzz -j"$jobs"
fi
stage_done "fuzzing"

# The libraries and the tests that need no JVM, built with Debian's cross
# compilers (warnings are errors here too), without the Java side (as an app's
# build would compile it) for the Android ABIs' processors:
# arm64-v8a, armeabi-v7a (with NEON) and x86 (with SSSE3); the tests run under
# qemu-user. The output digest test checks there the same committed value as on
# x86-64 at every vector level.
# -O1 without debug information keeps these builds short; the arithmetic is
# exact at any optimisation level.
for target in aarch64-linux-gnu arm-linux-gnueabihf i686-linux-gnu; do
  echo "== $target cross build and test (no JVM)"
  cmake -S "$root" -B "build-$target" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$target.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O1 -DCMAKE_CXX_FLAGS_RELEASE=-O1 \
        -DTARNEL_JAVA=OFF -DTARNEL_BENCH=OFF -DTARNEL_TOOLS=OFF -DTARNEL_WERROR=ON "${launcher[@]}" >/dev/null
  nice cmake --build "build-$target" -j"$jobs"
  # Death tests fork only: re-running a foreign test program needs binfmt.
  GTEST_DEATH_TEST_STYLE=fast \
    ctest --test-dir "build-$target" --output-on-failure -j"$jobs" --timeout 900
  stage_done "$target cross build and test"
done
echo "All test stages passed."
