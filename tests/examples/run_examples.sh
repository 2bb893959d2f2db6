#!/usr/bin/env bash
# Runs the README's examples on the demo clip and checks what they print.
#   run_examples.sh c PROGRAM MODELS/ WORKDIR
#   run_examples.sh java JAVA CLASSPATH LIBCLASSIFIER MODELS/ WORKDIR C_PROGRAM
# The clip is 11 s of 8 kHz mono: ten whole blocks of 63 frames.
set -euo pipefail
mode=$1
fail() { echo "FAILED: $*" >&2; exit 1; }

# Speech-frame counts per block, one per line, from either example's output.
c_counts() { sed -n 's/^block \([0-9]*\): \([0-9]*\)\/63 speech frames.*/\2/p' "$1"; }
java_counts() { sed -n 's/^block *[0-9]* *[0-9.]* s  speech *\([0-9]*\)\/63 .*/\1/p' "$1"; }

run_c() {  # PROGRAM MODELS CLIP OUT
  tail -c +45 "$3" | "$1" "$2" >"$4"
}

case $mode in
c)
  program=$2 models=$3 work=$4
  mkdir -p "$work"
  run_c "$program" "$models" "$models/clip.wav" "$work/out.txt"
  cat "$work/out.txt"
  [ "$(c_counts "$work/out.txt" | wc -l)" -eq 10 ] || fail "not ten blocks"
  [ "$(c_counts "$work/out.txt" | awk '{ s += $1 } END { print s + 0 }')" -gt 0 ] || fail "no speech frame in the clip"
  grep -q ", background [a-z]* (" "$work/out.txt" || fail "no background class named"
  # The engine's -900.0 is no level, and is said so: the first block's history
  # holds no speech frame.
  grep -q "^block 1: .*, speech no level" "$work/out.txt" || fail "the first block's missing speech level is not 'no level'"
  ! grep -q -- "-900" "$work/out.txt" || fail "the -900 placeholder printed as a level"
  # A model directory that is not there: a message and status 1, not the engine ending the process.
  status=0
  "$program" "$work/no-such-models/" </dev/null >"$work/missing.out" 2>"$work/missing.err" || status=$?
  [ "$status" -eq 1 ] || fail "status $status for a missing model directory"
  grep -q "configModels_16s.txt" "$work/missing.err" || fail "no message naming the missing file"
  # Input shorter than a frame: no block, no failure.
  head -c 200 /dev/zero | "$program" "$models" >"$work/short.txt"
  [ ! -s "$work/short.txt" ] || fail "output for less than one frame"
  ;;
java)
  java=$2 classpath=$3 library=$4 models=$5 work=$6 c_program=$7
  mkdir -p "$work"
  loop() {  # WAV OUT
    "$java" -Xcheck:jni -cp "$classpath" com.zelvo.context.examples.AudioProviderLoop \
      "$library" "$models" "$1" >"$2" 2>&1 || { cat "$2"; fail "the audio provider loop failed on $1"; }
    cat "$2"
    ! grep -q "WARNING" "$2" || fail "JNI warnings on $1"
    [ "$(java_counts "$2" | wc -l)" -eq 10 ] || fail "not ten blocks from $1"
  }
  # At 8 kHz the samples reach the natives unchanged: the same decisions as the C API.
  loop "$models/clip.wav" "$work/8k.txt"
  run_c "$c_program" "$models" "$models/clip.wav" "$work/c.txt"
  diff <(java_counts "$work/8k.txt") <(c_counts "$work/c.txt") \
    || fail "the Java natives and the C API disagree on the clip"
  # The same clip at 44.1 kHz in stereo goes through the resampler: each block's
  # speech-frame count stays within a few frames of the 8 kHz run.
  sox -q "$models/clip.wav" -r 44100 -c 2 "$work/clip-44k-stereo.wav"
  loop "$work/clip-44k-stereo.wav" "$work/44k.txt"
  paste <(java_counts "$work/8k.txt") <(java_counts "$work/44k.txt") | while read -r a b; do
    d=$((a > b ? a - b : b - a))
    [ "$d" -le 6 ] || fail "a block's speech frames differ by $d after resampling ($a at 8 kHz, $b at 44.1 kHz)"
  done
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
