#!/usr/bin/env bash
# Guest instructions per frame on 64-bit and 32-bit ARM, counted under qemu-user,
# at the NEON level and with the dispatch capped to the plain reference code
# (CLASSIFIER_MAX_SIMD=scalar): an engine frame on the speech path and one on the
# non-speech path, with the engine benchmark's models (also with the level cue
# on, and its share of the frame) and with the shipped demo models, and the
# front-end chain; beside them the WebRTC voice activity detector
# (mode 3, 8 kHz, the target's libwebrtc_audio_processing.so.1) on the same audio
# in frames of 10, 20 and 30 ms, and the ratios of our frames to it, all per
# 16 ms of audio.
#
#   bash bench/arm/count_instructions.sh [aarch64-linux-gnu] [arm-linux-gnueabihf]
#
# WORKLOADS picks the engine and front-end workloads (default "speech nonspeech
# speech-cue nonspeech-cue demo-speech demo-nonspeech chain"), LEVELS the levels (default "native
# scalar"); WEBRTC=0 leaves the detector out. PROFILE=N also prints, for each
# workload and level, the N functions with the most instructions per frame.
# METHOD=singlestep translates one instruction per block and counts the executed
# blocks instead of adding up block sizes: slower, the same figures.
#
# Builds libClassifier and bench/arm/count_driver with the cross toolchain
# (cmake/toolchains, RelWithDebInfo as the x86 benchmarks, 32-bit ARM with NEON as
# armeabi-v7a) into build-count-<triple>.
# qemu-user logs every translated block's instructions (in_asm) and every block it
# executes (exec, with chaining off so that none is skipped); the sum over executed
# blocks is the program's instruction count. The driver runs twice, at two frame
# counts a whole number of classification blocks apart, and the difference per
# frame is the cost of one frame with the set-up and the block-level work spread
# over its frames.
# The count leaves out the code of the Highway library (qemu's -dfilter): when it
# loads, it times itself in loops that run for as long as the clock says, a
# different number of instructions on every run, which moved the per-frame figure
# by several per cent. No frame runs its code (the kernels are chosen once), so the
# count loses nothing, and the figure repeats to the instruction.
# A measurement, not a test: qemu executes the same instructions a processor
# would, but says nothing of their cycles.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
triples=("$@")
if ((${#triples[@]} == 0)); then
  triples=(aarch64-linux-gnu arm-linux-gnueabihf)
fi
# Engine and front-end frames: 62 frames to a block (the driver's engine
# geometry); 4 blocks apart.
first=62
second=310
frame_len=128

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

# The driver under qemu without logging, CLASSIFIER_MAX_SIMD set to $level
# ("native": unset).
run_driver() {
  local level=$1
  shift
  if [ "$level" = native ]; then
    env -u CLASSIFIER_MAX_SIMD "$@"
  else
    CLASSIFIER_MAX_SIMD=$level "$@"
  fi
}

# The -dfilter ranges for everything but the Highway library's code, from the
# driver's "map" lines.
filter_from_maps() {
  local top=$1 tag first last base path
  while read -r tag first last base path; do
    if [ "$tag" = map ] && [[ $path == *libhwy* ]]; then
      printf '0x0..0x%x,0x%x..%s\n' $((first - 1)) $((last + 1)) "$top"
      return 0
    fi
  done
  return 1
}

# The guest address of the driver's countMark, from its "mark" line.
mark_from_output() {
  awk '$1 == "mark" { print $2; found = 1 } END { if (!found) exit 1 }'
}

# Instructions executed between the driver's two countMark calls in one run:
# prints "<instructions> <driver's first line>". With a profile file, also
# writes "<guest address> <instructions>" per block start address to it.
count() {
  local qemu=$1 driver=$2 workload=$3 frames=$4 level=$5 method=$6 filter=$7 mark=$8 profile=${9:-/dev/null}
  local dir fifo total output
  dir=$(mktemp -d)
  fifo=$dir/log
  mkfifo "$fifo"
  local logging=(-d in_asm,exec,nochain -dfilter "$filter" -D "$fifo")
  if [ "$method" = singlestep ]; then
    logging=(-singlestep "${logging[@]}")
  fi
  # Each "IN:" listing (one "0x<address>: ..." line per instruction) is printed
  # when a block is translated, just before its first run, so its size belongs
  # to the next "Trace" line's block, named by its host address (third field).
  # The guest address would not do: one address can start blocks of different
  # lengths, translated for different processor states. The guest address (the
  # second part of the fourth field) tells the marks and the profile's places.
  awk -v profile="$profile" -v mark="$mark" '
    BEGIN { mark = sprintf("%016s", substr(mark, 3)); gsub(/ /, "0", mark) }
    /^IN:/ { listing = 1; n = 0; next }
    listing && /^0x/ { n++; next }
    listing { pending = n; listing = 0 }
    /^Trace / {
      if (pending > 0) { size[$3] = pending; pending = 0 }
      split(substr($4, 2), f, "/")
      pc = f[2]
      if (length(pc) < 16) { pc = sprintf("%016s", pc); gsub(/ /, "0", pc) }
      if (pc == mark) { counting = !counting; next }
      if (counting) { total += size[$3]; at[pc] += size[$3] }
    }
    END {
      printf "%d\n", total
      for (a in at) printf "%s %d\n", a, at[a] > profile
    }' "$fifo" >"$dir/total" &
  local reader=$!
  output=$(run_driver "$level" "$qemu" "${logging[@]}" "$driver" "$workload" "$frames")
  wait "$reader"
  total=$(cat "$dir/total")
  rm -rf "$dir"
  if [ "$(filter_from_maps "${filter##*..}" <<<"$output")" != "$filter" ] ||
     [ "$(mark_from_output <<<"$output")" != "$mark" ]; then
    echo "the driver's code moved between runs: the filter or the mark no longer fits" >&2
    return 1
  fi
  echo "$total $(head -n1 <<<"$output")"
}

# The top functions of a profile difference (run b minus run a), per frame.
print_profile() {
  local a=$1 b=$2 frames=$3 maps=$4 nm=$5 top=$6
  python3 - "$a" "$b" "$frames" "$maps" "$nm" "$top" <<'EOF'
import bisect, subprocess, sys
from collections import defaultdict
a_file, b_file, frames, maps_file, nm, top = sys.argv[1:]
counts = defaultdict(int)
for sign, path in ((-1, a_file), (1, b_file)):
    for line in open(path):
        addr, n = line.split()
        counts[int(addr, 16)] += sign * int(n)
objects = []
for line in open(maps_file):
    f = line.split()
    if f and f[0] == "map":
        objects.append((int(f[1], 16), int(f[2], 16), int(f[3], 16), f[4]))
symbols = {}
def table(obj):
    if obj not in symbols:
        first, last, base, path = obj
        out = subprocess.run([nm, "-C", "--defined-only", path], capture_output=True, text=True).stdout
        syms = []
        for l in out.splitlines():
            p = l.split(" ", 2)
            if len(p) == 3 and p[1] in "tTwW":
                syms.append((base + int(p[0], 16), p[2]))
        syms.sort()
        symbols[obj] = ([s[0] for s in syms], [s[1] for s in syms])
    return symbols[obj]
per = defaultdict(int)
for addr, n in counts.items():
    name = "?"
    for obj in objects:
        if obj[0] <= addr <= obj[1]:
            starts, names = table(obj)
            i = bisect.bisect_right(starts, addr) - 1
            short = obj[3].rsplit("/", 1)[-1]
            name = (names[i] if i >= 0 else "?") + "  [" + short + "]"
    per[name] += n
for name, n in sorted(per.items(), key=lambda kv: -kv[1])[: int(top)]:
    if n / int(frames) >= 0.5:
        print("      %10.1f  %s" % (n / int(frames), name[:150]))
EOF
}

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
for triple in "${triples[@]}"; do
  qemu=$(qemu_for "$triple")
  build=$root/build-count-$triple
  if ! cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$triple.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_HOST=OFF -DTARNEL_TESTS=OFF -DTARNEL_JVM_TESTS=OFF \
        -DTARNEL_BENCH=ON -DTARNEL_TOOLS=OFF "${launcher[@]}" >/dev/null; then
    # A configure that failed (the cross compiler not installed yet) leaves a
    # cache with empty optimisation flags, which a later configure would keep
    # and count an unoptimised build: the next run starts afresh.
    rm -rf "$build"
    exit 1
  fi
  nice cmake --build "$build" --target count_driver -j"$(nproc)" >/dev/null
  driver=$build/bench/arm/count_driver
  method=${METHOD:-blocks}
  top=0xffffffffffffffff
  [ "$triple" = arm-linux-gnueabihf ] && top=0xffffffff
  maps=$results/maps-$triple
  run_driver native "$qemu" "$driver" chain 0 >"$maps"
  filter=$(filter_from_maps "$top" <"$maps")
  mark=$(mark_from_output <"$maps")

  echo "== $triple (instructions per 16 ms of audio; filter $filter)"
  printf '%-16s %-8s %12s %18s\n' workload level "insns/frame" digest
  declare -A per16=()
  for workload in ${WORKLOADS:-speech nonspeech speech-cue nonspeech-cue demo-speech demo-nonspeech chain}; do
    for level in ${LEVELS:-native scalar}; do
      profile_a=/dev/null profile_b=/dev/null
      if [ -n "${PROFILE:-}" ]; then
        profile_a=$results/a profile_b=$results/b
      fi
      read -r a name _ <<<"$(count "$qemu" "$driver" "$workload" $first "$level" "$method" "$filter" "$mark" "$profile_a")"
      read -r b _ _ _ _ _ digest <<<"$(count "$qemu" "$driver" "$workload" $second "$level" "$method" "$filter" "$mark" "$profile_b")"
      per=$(((b - a) / (second - first)))
      per16[$workload-$level]=$per
      printf '%-16s %-8s %12d %18s\n' "$workload" "$name" "$per" "$digest"
      if [ -n "${PROFILE:-}" ]; then
        print_profile "$results/a" "$results/b" $((second - first)) "$maps" "$triple-nm" "$PROFILE"
      fi
    done
  done

  # The level cue's share, where both frames of a path were counted.
  for path in speech nonspeech; do
    for level in ${LEVELS:-native scalar}; do
      with=${per16[$path-cue-$level]:-} without=${per16[$path-$level]:-}
      if [ -n "$with" ] && [ -n "$without" ]; then
        awk -v p="$path" -v l="$level" -v a="$with" -v b="$without" \
          'BEGIN { printf "level cue, %s frame at %s: %.4f of the frame without it (goal: <= 1.03)\n", p, l, a / b }'
      fi
    done
  done

  if [ "${WEBRTC:-1}" != 0 ]; then
    # Two passes over the audio's whole frames apart, after one pass.
    audio_frames=$(( 8000 * 2 ))
    for ms in 10 20 30; do
      len=$((8 * ms))
      pass=$((audio_frames / len))
      read -r a _ <<<"$(count "$qemu" "$driver" webrtc$ms $pass native "$method" "$filter" "$mark")"
      read -r b _ _ _ _ _ digest <<<"$(count "$qemu" "$driver" webrtc$ms $((3 * pass)) native "$method" "$filter" "$mark")"
      # Instructions per 16 ms: per sample times 128.
      per16[webrtc$ms]=$(((b - a) * frame_len / (2 * pass * len)))
      printf '%-16s %-8s %12d %18s   (per %d ms frame: %d)\n' "webrtc$ms" "-" "${per16[webrtc$ms]}" "$digest" \
             "$ms" $(((b - a) / (2 * pass)))
    done
    echo "ratios to the WebRTC detector per 16 ms of audio (10 / 20 / 30 ms frames):"
    for key in "${!per16[@]}"; do
      [[ $key == webrtc* ]] && continue
      [[ $key == chain* ]] && continue
      awk -v k="$key" -v n="${per16[$key]}" -v w10="${per16[webrtc10]}" -v w20="${per16[webrtc20]}" \
          -v w30="${per16[webrtc30]}" 'BEGIN { printf "  %-24s %6.2f %6.2f %6.2f\n", k, n / w10, n / w20, n / w30 }'
    done | sort
  fi
  unset per16
done
