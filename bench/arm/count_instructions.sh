#!/usr/bin/env bash
# Guest instructions per frame on 64-bit and 32-bit ARM, counted under qemu-user,
# at the NEON level and with the dispatch capped to the plain reference code
# (CLASSIFIER_MAX_SIMD=scalar): an engine frame on the speech path, one on the
# non-speech path (the engine benchmark's models) and the front-end chain.
#
#   bash bench/arm/count_instructions.sh [aarch64-linux-gnu] [arm-linux-gnueabihf]
#
# WORKLOADS (default "speech nonspeech chain") picks the workloads to count.
# METHOD=singlestep translates one instruction per block instead and counts the
# executed blocks: slower, but it needs no attribution of block sizes. 32-bit ARM
# uses it always: there the block-size attribution below gave NEON figures that
# moved by a factor of several between runs, while single steps give the same
# count every time.
#
# Builds libClassifier and bench/arm/count_driver with the cross toolchain
# (cmake/toolchains, RelWithDebInfo as the x86 benchmarks, 32-bit ARM with NEON as
# armeabi-v7a) into build-count-<triple>.
# qemu-user logs every translated block's instructions (in_asm) and every block it
# executes (exec, with chaining off so that none is skipped); the sum over executed
# blocks is the program's instruction count. The driver runs twice, at two frame
# counts a whole number of classification blocks apart, and the difference per
# frame is the cost of one frame with the set-up and the block-level work spread
# over its frames. A measurement, not a test: qemu executes the same instructions
# a processor would, but says nothing of their cycles.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
triples=("$@")
if ((${#triples[@]} == 0)); then
  triples=(aarch64-linux-gnu arm-linux-gnueabihf)
fi
# 62 frames to a block (the driver's engine geometry); 4 blocks apart.
first=62
second=310

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

qemu_for() {
  case "$1" in
    aarch64-linux-gnu) echo qemu-aarch64 ;;
    arm-linux-gnueabihf) echo qemu-arm ;;
    *) echo "unknown target $1" >&2; return 1 ;;
  esac
}

# Instructions executed by one run: prints "<instructions> <driver output>".
count() {
  local qemu=$1 driver=$2 workload=$3 frames=$4 level=$5 method=$6
  local dir fifo total output
  dir=$(mktemp -d)
  fifo=$dir/log
  mkfifo "$fifo"
  local logging=(-d in_asm,exec,nochain -D "$fifo")
  if [ "$method" = singlestep ]; then
    logging=(-singlestep -d exec,nochain -D "$fifo")
    awk '/^Trace / { total++ } END { printf "%d\n", total }' "$fifo" >"$dir/total" &
  else
    # Each "IN:" listing (one "0x<address>: ..." line per instruction) is printed
    # when a block is translated, just before its first run, so its size belongs
    # to the next "Trace" line's block, named by its host address (third field).
    # The guest address would not do: one address can start blocks of different
    # lengths, translated for different processor states.
    awk '
      /^IN:/ { listing = 1; n = 0; next }
      listing && /^0x/ { n++; next }
      listing { pending = n; listing = 0 }
      /^Trace / { if (pending > 0) { size[$3] = pending; pending = 0 } total += size[$3] }
      END { printf "%d\n", total }' "$fifo" >"$dir/total" &
  fi
  local reader=$!
  if [ "$level" = native ]; then
    output=$(env -u CLASSIFIER_MAX_SIMD "$qemu" "${logging[@]}" "$driver" "$workload" "$frames")
  else
    output=$(CLASSIFIER_MAX_SIMD=$level "$qemu" "${logging[@]}" "$driver" "$workload" "$frames")
  fi
  wait "$reader"
  total=$(cat "$dir/total")
  rm -rf "$dir"
  echo "$total $output"
}

printf '%-20s %-10s %-8s %14s %14s\n' target workload level "insns/frame" digest
for triple in "${triples[@]}"; do
  qemu=$(qemu_for "$triple")
  build=$root/build-count-$triple
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$triple.cmake" \
        -DTARNEL_ARMV7_NEON=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_HOST=OFF -DTARNEL_TESTS=OFF -DTARNEL_JVM_TESTS=OFF \
        -DTARNEL_BENCH=ON -DTARNEL_TOOLS=OFF "${launcher[@]}" >/dev/null
  nice cmake --build "$build" --target count_driver -j"$(nproc)" >/dev/null
  driver=$build/bench/arm/count_driver
  method=${METHOD:-blocks}
  [ "$triple" = arm-linux-gnueabihf ] && method=singlestep
  for workload in ${WORKLOADS:-speech nonspeech chain}; do
    for level in native scalar; do
      read -r a name _ <<<"$(count "$qemu" "$driver" "$workload" $first "$level" "$method")"
      read -r b _ _ _ _ _ digest <<<"$(count "$qemu" "$driver" "$workload" $second "$level" "$method")"
      printf '%-20s %-10s %-8s %14d %14s\n' "$triple" "$workload" "$name" $(((b - a) / (second - first))) "$digest"
    done
  done
done
